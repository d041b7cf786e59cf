#!/usr/bin/env python3
"""Writes the import fixtures that are not plain UTF-8 text: the UTF-16 .rdp files and the
mRemoteNG lists with encrypted passwords. Run from anywhere; the files land beside this script.

mRemoteNG's scheme, written here independently of the program's reader (Python's cryptography
package): base64 of salt(16) | nonce(16) | AES-256-GCM ciphertext | tag(16), the salt as
associated data, the key PBKDF2-HMAC-SHA1(password as one byte a character, salt, rounds, 32);
the legacy scheme: base64 of IV(16) | AES-128-CBC/PKCS#7 under MD5(UTF-8 password).
"""
import base64
import hashlib
import os

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_KEY = "mR3m"


def gcm(text, password=DEFAULT_KEY, rounds=1000):
    salt = os.urandom(16)
    nonce = os.urandom(16)
    key = hashlib.pbkdf2_hmac("sha1", bytes(ord(c) & 0xFF for c in password), salt, rounds, 32)
    sealed = AESGCM(key).encrypt(nonce, text.encode("utf-8"), salt)  # ciphertext | tag
    return base64.b64encode(salt + nonce + sealed).decode("ascii")


def cbc(text, password=DEFAULT_KEY):
    iv = os.urandom(16)
    key = hashlib.md5(password.encode("utf-8")).digest()
    padder = padding.PKCS7(128).padder()
    data = padder.update(text.encode("utf-8")) + padder.finalize()
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return base64.b64encode(iv + enc.update(data) + enc.finalize()).decode("ascii")


def write(path, data):
    full = os.path.join(HERE, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)


def utf16(text):
    return b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le")


def root(protected, extra='EncryptionEngine="AES" BlockCipherMode="GCM" KdfIterations="1000"'):
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            f'<mrng:Connections xmlns:mrng="http://mremoteng.org" Name="Connections" Export="false" '
            f'{extra} FullFileEncryption="false" Protected="{protected}" ConfVersion="2.8">\n')


def node(name, host, protocol="RDP", port="3389", user="", domain="", password="", extra=""):
    return (f'    <Node Name="{name}" Type="Connection" Descr="" Icon="mRemoteNG" Panel="General" '
            f'Username="{user}" Domain="{domain}" Password="{password}" Hostname="{host}" '
            f'Protocol="{protocol}" Port="{port}" {extra}/>\n')


# ---- .rdp in UTF-16 LE with a byte-order mark and CR LF (as the Windows client saves them) ------
write("rdp/utf16-crlf.rdp", utf16(
    "screen mode id:i:1\nuse multimon:i:0\ndesktopwidth:i:1280\ndesktopheight:i:800\n"
    "session bpp:i:32\nfull address:s:192.168.10.5:3390\ndrivestoredirect:s:*\n"
    "username:s:CORP\\admin\n"))
write("folder/sub/office.rdp", utf16(
    "screen mode id:i:2\ndesktopwidth:i:1920\ndesktopheight:i:1080\nfull address:s:office-pc.corp.example\n"
    "username:s:alice\ndrivestoredirect:s:\n"))

# ---- mRemoteNG, current scheme (AES-GCM, 1000 rounds) under the default key --------------------
conf = (root(gcm("ThisIsNotProtected"))
        + '  <Node Name="Servers" Type="Container" Expanded="true" Descr="" Username="ops" Domain="LAB" '
          f'Password="{gcm("folder-secret")}" Port="3389" Resolution="Res1280x720" RedirectDiskDrives="true">\n'
        + '  <Node Name="Web" Type="Container" Expanded="true" Descr="" Username="" Domain="" Password="" '
          'Port="3389" InheritUsername="true" InheritDomain="true" InheritPassword="true" '
          'InheritResolution="true" InheritRedirectDiskDrives="true">\n'
        + node("web-01", "10.1.0.11", port="3390", user="webadmin", domain="LAB", password=gcm("Pa55,\"word\""),
               extra='Resolution="Fullscreen" RedirectDiskDrives="None" ')
        + node("web-02", "[2001:db8::12]", port="3389", user="", password="",
               extra='InheritUsername="true" InheritDomain="true" InheritPassword="true" '
                     'InheritResolution="true" InheritRedirectDiskDrives="true" ')
        + node("web-ssh", "10.1.0.13", protocol="SSH2", port="22", user="root")
        + '  </Node>\n'
        + node("db-01", "db01.lab.example", port="3389", user="dba", password=gcm("数据库密码"),
               extra='Resolution="FitToWindow" RedirectDiskDrives="true" ')
        + node("console", "10.1.0.20", protocol="VNC", port="5900")
        + '  </Node>\n'
        + node("jump", "jump.lab.example", port="", user="admin", domain="", password="",
               extra='Resolution="SmartSize" ')
        + node("placeholder", "", user="", password="")
        + '</mrng:Connections>\n')
write("mremoteng/confCons.xml", conf.encode("utf-8"))

# More rounds, named by the root.
write("mremoteng/kdf-5000.xml", (
    root(gcm("ThisIsNotProtected", rounds=5000),
         'EncryptionEngine="AES" BlockCipherMode="GCM" KdfIterations="5000"')
    + node("slow", "10.2.0.1", user="u", password=gcm("five-thousand", rounds=5000))
    + '</mrng:Connections>\n').encode("utf-8"))

# Under a master password: the list opens, its passwords stay.
write("mremoteng/protected.xml", (
    root(gcm("ThisIsProtected", password="owner's master"))
    + node("locked", "10.3.0.1", user="u", password=gcm("hidden", password="owner's master"))
    + '</mrng:Connections>\n').encode("utf-8"))

# The older scheme: no engine attributes, AES-CBC under MD5 of the key.
write("mremoteng/legacy.xml", (
    '<?xml version="1.0" encoding="utf-8"?>\n'
    f'<Connections Name="Connections" Export="False" Protected="{cbc("ThisIsNotProtected")}" ConfVersion="2.5">\n'
    + node("old", "10.4.0.1", user="legacy", password=cbc("cbc-secret"))
    + '</Connections>\n').encode("utf-8"))

# The black-box folder's list: one RDP computer, one SSH entry.
write("folder/mremoteng/confCons.xml", (
    root(gcm("ThisIsNotProtected"))
    + '  <Node Name="Branch" Type="Container" Expanded="true" Descr="" Username="" Domain="" Password="" Port="3389">\n'
    + node("branch-server", "172.16.5.10", port="3395", user="branchadmin", domain="BRANCH",
           password=gcm("branch-pw"))
    + node("branch-router", "172.16.5.1", protocol="SSH2", port="22", user="admin")
    + '  </Node>\n'
    + '</mrng:Connections>\n').encode("utf-8"))

# ---- whole-file encryption ---------------------------------------------------------------------
# Newer versions keep the root element and encrypt what is inside it as one value; the passwords
# inside are under the same key.
def whole_gcm(nodes, password=DEFAULT_KEY, rounds=1000):
    marker = "ThisIsNotProtected" if password == DEFAULT_KEY else "ThisIsProtected"
    inner = "".join(nodes)
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            f'<mrng:Connections xmlns:mrng="http://mremoteng.org" Name="Connections" Export="false" '
            f'EncryptionEngine="AES" BlockCipherMode="GCM" KdfIterations="{rounds}" FullFileEncryption="true" '
            f'Protected="{gcm(marker, password, rounds)}" ConfVersion="2.6">'
            f'{gcm(inner, password, rounds)}</mrng:Connections>').encode("utf-8")


write("mremoteng/whole-default.xml", whole_gcm([
    node("whole-a", "10.6.0.1", user="wa", password=gcm("whole-secret")),
    node("whole-gw", "10.6.0.2", extra='RDGatewayUsageMethod="Always" RDGatewayHostname="gw.example" '),
]))
write("mremoteng/whole-master.xml", whole_gcm([
    node("whole-m", "10.6.1.1", user="wm", password=gcm("master-inner", "Zelvane主密码")),
], password="Zelvane主密码"))


# Older versions write the whole document, encrypted in the older mode, as one base64 text.
def whole_cbc(password=DEFAULT_KEY, host="10.7.0.1", secret="old-whole"):
    marker = "ThisIsNotProtected" if password == DEFAULT_KEY else "ThisIsProtected"
    document = ('<?xml version="1.0" encoding="utf-8"?>\n'
                f'<Connections Name="Connections" Export="False" Protected="{cbc(marker, password)}" '
                'ConfVersion="2.5">\n'
                + node("old-whole", host, user="ow", password=cbc(secret, password))
                + '</Connections>\n')
    return cbc(document, password).encode("ascii")


write("mremoteng/confCons-2.5.xml", whole_cbc())
write("mremoteng/list-2.5-master.xml", whole_cbc("old master", "10.7.1.1", "old-master-inner"))


# ---- CSV as spreadsheet programs save it -------------------------------------------------------
# GBK (a Chinese Windows' default for "CSV"), semicolons, Chinese header names in another order, a
# group column that is not read, a blank row of bare separators, and a row with a bad port.
write("csv/gbk-semicolon.csv", (
    "主机名;IP地址;用户名;端口;说明;分组\r\n"
    "财务服务器;192.168.1.10;财务\\张三;3390;一楼机房;财务部\r\n"
    ";;;;;\r\n"
    "坏端口;192.168.1.11;;abc;;\r\n"
    "仓库;192.168.1.12;;;;\r\n").encode("gbk"))
# Excel's "Unicode text": UTF-16 LE with a byte-order mark, tabs, English header names.
write("csv/utf16le-tab.csv", b"\xff\xfe" + (
    "Name\tHost\tPort\tUsername\tNotes\r\n"
    "Mail\tmail.example\t3391\tCORP\\mail\t邮件\r\n").encode("utf-16-le"))
write("csv/utf16be-comma.csv", b"\xfe\xff" + (
    "computer,account,description\r\n"
    "10.9.0.1,ops,大端\r\n").encode("utf-16-be"))
# A spreadsheet that is no computer list.
write("csv/unrelated.csv", "产品,数量,单价\n螺丝,100,0.5\n".encode("utf-8"))
