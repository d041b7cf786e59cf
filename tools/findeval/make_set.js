// Makes the evaluation set: rows.tsv (230 made-up computers), queries.txt (queries made from each
// row: full pinyin, initials, mixed, cut short, upper case, characters, across scripts and
// separators, two words, note, address, account, tone marks, apostrophes) and ref.json (each
// query's source row and the rows that match it when every character has the one reading
// pinyin-pro gives it in context, under the same rules as the find bar). Fixed seed: every run
// makes the same set. The reference is not perfect (traditional forms, surnames, short cut-outs);
// look at what it calls wrong before believing it.
const { pinyin } = require('pinyin-pro');
const fs = require('fs');
let seed = 12345;
const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const pick = a => a[Math.floor(rnd() * a.length)];
const cities = '北京 上海 广州 深圳 重庆 长沙 厦门 石家庄 西安 成都 武汉 南京 杭州 天津 乐亭 六安 蚌埠 银川 长春 合肥 郑州 济南 青岛 大连 沈阳 哈尔滨 昆明 贵阳 南宁 福州 兰州 太原 西宁 海口 珠海 佛山 东莞 苏州 无锡 宁波 温州 长治 朝阳 莘县 番禺 丽水 台州 蔚县 朴园 单县'.split(' ');
const banks = '工商银行 建设银行 农业银行 中国银行 交通银行 招商银行 浦发银行 兴业银行 民生银行 光大银行 农商行 城商行'.split(' ');
const branch = '分行 支行 营业部 网点 分理处'.split(' ');
const rooms = '机房 数据中心 灾备中心 一号机房 二楼机房 主机房 同城灾备'.split(' ');
const envs = '测试 生产 开发 预发布 准生产 演练 压测 验收'.split(' ');
const depts = '财务部 人事部 研发中心 销售部 客服中心 仓库 总经办 行政部 市场部 审计部 风控部 信息科技部 运维组 重点客户部 会计部 结算中心 调度中心 长期项目组'.split(' ');
const servers = '服务器 数据库 应用服务器 文件服务器 打印服务器 域控 跳板机 堡垒机 中间件 前置机 网关 虚拟机 备份服务器 监控服务器 调度服务器 还原机 行情服务器'.split(' ');
const latin = 'DB01 DB02 APP01 WEB-01 OA ERP CRM AD SQL VM-03 NAS HR K8S MQ01 ESB'.split(' ');
const people = '曾晓明 张伟 王芳 李娜 刘洋 陈静 杨帆 赵强 黄磊 周杰 吴敏 单磊 解放 朴正 查明 曾国强 乐乐 长江 重阳 覃海 区伟 仇军 盖军 尉迟 万俟'.split(' ');
const accounts = ['Administrator', 'admin', 'ops', 'CORP\\zhangwei', '管理员', '运维', '测试账号', 'backup.svc', '财务管理员', '系统管理员', ''];
const notes = ['联系人：NAME 分机 8021', '月底结账期间请勿重启', '行长办公室专用', '重要系统，变更需审批', '长期保留', '调试用', '老服务器，迁移中', '还原测试用，NAME负责', '朝阳门机房 三排二柜', '重新部署后记得通知NAME', '', '', ''];
const trad = ['重慶分行-前置機', '長沙機房-DB01', '臺北辦公室', '廣州數據中心', '銀行業務系統', '財務部伺服器'];
const fullw = ['上海ＤＢ０１', 'ＯＡ服务器-北京', '测试ＡＰＰ０２'];
const templates = [
  () => `${pick(cities)}${pick(banks)}${pick(branch)}-${pick(servers)}`,
  () => `${pick(cities)}-${pick(depts)}-${pick(latin)}`,
  () => `${pick(envs)}${pick(servers)}${String(1 + Math.floor(rnd() * 20)).padStart(2, '0')}`,
  () => `${pick(latin)}${pick(servers)}`,
  () => `${pick(cities)}${pick(rooms)}-${pick(latin)}`,
  () => `${pick(depts)}${pick(servers)}`,
  () => `${pick(cities)}${pick(envs)}环境_${pick(latin)}`,
  () => `${pick(banks)}${pick(cities)}${pick(branch)} ${pick(envs)}`,
];
const rows = [];
for (let i = 0; i < 230; ++i) {
  let name = i < trad.length ? trad[i] : i < trad.length + fullw.length ? fullw[i - trad.length] : pick(templates)();
  const address = `10.${Math.floor(rnd() * 30)}.${Math.floor(rnd() * 255)}.${1 + Math.floor(rnd() * 254)}` + (rnd() < 0.1 ? ':3390' : '');
  const account = pick(accounts);
  const note = pick(notes).replace('NAME', pick(people));
  rows.push([name, address, account, note]);
}
// The reference: one reading per character, in context (pinyin-pro).
const fold = s => s.normalize('NFKC').toLowerCase();
const isHan = c => /\p{Script=Han}/u.test(c);
function readings(text) {
  const chars = [...text];
  const r = pinyin(text, { toneType: 'none', type: 'array', v: true, nonZh: 'consecutive' });
  // map back: pinyin-pro returns one entry per Han char, non-Han runs as one entry
  const out = []; let k = 0;
  for (let i = 0; i < chars.length;) {
    if (isHan(chars[i])) { out.push(r[k++]); ++i; }
    else { let j = i; while (j < chars.length && !isHan(chars[j])) { out.push(null); ++j; } k++; i = j; }
  }
  return out;
}
function tonedReadings(text) { return pinyin(text, { type: 'array', nonZh: 'removed' }); }
const sep = c => c === '-' || c === '_' || c === '.' || c === ' ';
function pieces(field) {
  const chars = [...fold(field)]; const rs = readings(fold(field));
  return chars.map((c, i) => ({ c, r: isHan(c) ? rs[i] : null }));
}
function typedAs(s, took, ends) { return took === s.length || took === 1 || ends || (took === 2 && s[1] === 'h' && 'zcs'.includes(s[0])); }
function refWord(word, row) {
  const w = fold(word);
  if (row.some(f => fold(f).includes(w))) return true;
  const units = []; let breaks = new Set(), tones = new Set();
  for (const ch of w.normalize('NFD')) {
    if (/[\u0300-\u036f]/.test(ch)) { if (ch === '\u0308' && units[units.length - 1] === 'u') units[units.length - 1] = 'ü'; continue; }
    if (ch === "'" ) { if (units.length) { breaks.add(units.length); units.push(ch); } continue; }
    if (/[1-5]/.test(ch) && units.length && /[a-zü]/.test(units[units.length - 1])) tones.add(units.length);
    units.push(ch);
  }
  const n = units.length;
  for (const fi of [0, 2, 3]) {
    let reach = new Set();
    for (const p of pieces(row[fi])) {
      const next = new Set(sep(p.c) ? reach : []); const whole = new Set();
      for (const at of new Set([...reach, 0])) {
        if (at >= n) continue;
        if (units[at] === p.c || (units[at] === 'ü' && p.c === 'u')) next.add(at + 1);
        if (p.r) {
          let k = 0;
          for (; at + k < n && k < p.r.length; ++k) {
            const u = units[at + k], l = p.r[k];
            if (!(u === l || (l === 'v' && (u === 'u' || u === 'ü')))) break;
            if (typedAs(p.r, k + 1, at + k + 1 === n)) next.add(at + k + 1);
          }
          if (k > 0 && k === p.r.length) whole.add(at + k);
        }
      }
      let changed = true;
      while (changed) { changed = false; for (const at of [...next]) { if ((breaks.has(at) || (whole.has(at) && tones.has(at))) && !next.has(at + 1)) { next.add(at + 1); if (whole.has(at)) whole.add(at + 1); changed = true; } } }
      if (next.has(n)) return true;
      reach = next;
    }
  }
  return false;
}
const refMatch = (q, row) => q.split(/\s+/).filter(Boolean).every(w => refWord(w, row));
// Queries from each row.
const queries = [];
function hanRuns(field) {
  const ps = pieces(field); const runs = []; let cur = [];
  for (const p of ps) { if (p.r) cur.push(p); else { if (cur.length) runs.push(cur); cur = []; } }
  if (cur.length) runs.push(cur); return runs;
}
const sub = run => { const len = Math.min(run.length, 2 + Math.floor(rnd() * 3)); const s = Math.floor(rnd() * (run.length - len + 1)); return run.slice(s, s + len); };
rows.forEach((row, i) => {
  const add = (type, q) => { if (q && q.trim()) queries.push({ type, q, src: i }); };
  const runs = hanRuns(row[0]);
  for (const run of runs.slice(0, 2)) {
    const s = sub(run);
    add('full', s.map(p => p.r).join(''));
    add('initials', s.map(p => p.r[0]).join(''));
    add('mixed', s.map((p, k) => k === 0 ? p.r : p.r[0]).join(''));
    add('partial', s.map((p, k) => k < s.length - 1 ? p.r : p.r.slice(0, 2)).join(''));
    add('upper', s.map(p => p.r[0]).join('').toUpperCase());
    add('chars', s.map(p => p.c).join(''));
  }
  // across scripts and separators: the whole name's pieces, initials for Han, letters as they are
  const all = pieces(row[0]).filter(p => !sep(p.c));
  if (all.some(p => p.r) && all.some(p => !p.r)) add('mixed-script', all.slice(0, 8).map(p => p.r ? p.r[0] : p.c).join(''));
  if (runs.length >= 2) add('two-words', sub(runs[0]).map(p => p.r[0]).join('') + ' ' + sub(runs[1]).map(p => p.r[0]).join(''));
  const nr = hanRuns(row[3]); if (nr.length) add('note', sub(nr[0]).map(p => p.r[0]).join(''));
  add('address', row[1].split('.').slice(0, 3).join('.'));
  const ar = hanRuns(row[2]); if (ar.length) add('account', ar[0].map(p => p.r[0]).join(''));
  if (runs.length) {
    const s = sub(runs[0]); const toned = tonedReadings(s.map(p => p.c).join(''));
    if (toned.length === s.length) add('tone-marks', toned.join(''));
    add('apostrophe', s.map(p => p.r).join("'"));
  }
});
const ref = queries.map(({ q }) => rows.map((r, i) => refMatch(q, r) ? i : -1).filter(i => i >= 0));
fs.writeFileSync('rows.tsv', rows.map(r => r.join('\t')).join('\n') + '\n');
fs.writeFileSync('queries.txt', queries.map(x => x.q).join('\n') + '\n');
fs.writeFileSync('ref.json', JSON.stringify({ queries, ref }));
console.log(rows.length, 'rows', queries.length, 'queries');
