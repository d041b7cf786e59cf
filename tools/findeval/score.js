// Scores the matcher's answers (one line per query: the rows shown) against ref.json: a query finds
// its row when its source row is shown; a shown row is wrong when the reference says it does not
// match. Optional second argument: a file for the queries with wrong rows.
const fs = require('fs');
const { queries, ref } = JSON.parse(fs.readFileSync('ref.json'));
const out = fs.readFileSync(process.argv[2], 'utf8').split('\n');
const rows = fs.readFileSync('rows.tsv', 'utf8').split('\n');
const by = {}; let found = 0, shown = 0, wrong = 0, extraQ = 0; const wrongEx = [];
queries.forEach((x, i) => {
  const hits = out[i].split(' ').filter(Boolean).map(Number); const r = new Set(ref[i]);
  const t = by[x.type] || (by[x.type] = { n: 0, found: 0, shown: 0, wrong: 0 });
  t.n++; const f = hits.includes(x.src); t.found += f; found += f;
  const w = hits.filter(h => !r.has(h)); t.shown += hits.length; t.wrong += w.length; shown += hits.length; wrong += w.length;
  if (w.length) { extraQ++; if (wrongEx.length < 400) wrongEx.push(`${x.type}\t${x.q}\t→ ${w.slice(0,3).map(h => rows[h].split('\t')[0] + ' | ' + rows[h].split('\t')[2] + ' | ' + rows[h].split('\t')[3]).join(' ;; ')}`); }
});
console.log(`found ${found}/${queries.length} (${(100*found/queries.length).toFixed(2)} %), wrong ${wrong}/${shown} shown (${(100*wrong/shown).toFixed(2)} %), ${extraQ} queries with extra rows`);
for (const [k, t] of Object.entries(by)) console.log(`  ${k.padEnd(13)} ${t.found}/${t.n} found, wrong ${t.wrong}/${t.shown}`);
if (process.argv[3]) fs.writeFileSync(process.argv[3], wrongEx.join('\n') + '\n');
