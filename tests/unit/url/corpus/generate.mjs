// Builds the URL conformance corpus: (input, base) pairs with hostile shapes,
// each with the result of the URL API (new URL(input, base)) of the Node.js
// that runs this script. Deterministic: the same Node gives the same file.
//
//   node tests/unit/url/corpus/generate.mjs > tests/unit/url/corpus/corpus.jsonl
//
// One JSON object per line: {"input", "base"?, "expected"} where expected is
// the URL API's fields or {"failure": true}.

const FIELDS = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname', 'search', 'hash'];

// mulberry32: a small deterministic generator so the corpus is reproducible.
function prng(start) {
  let a = start >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = prng(20240601);
const pick = (list) => list[Math.floor(random() * list.length)];
const chance = (p) => random() < p;

const cases = [];
const seen = new Set();
function add(input, base) {
  const key = JSON.stringify([input, base ?? null]);
  if (seen.has(key)) return;
  if (!input.isWellFormed() || (base !== undefined && !base.isWellFormed())) return;
  seen.add(key);
  cases.push(base === undefined ? { input } : { input, base });
}

const SCHEMES = ['http', 'https', 'ws', 'wss', 'ftp', 'file', 'sc', 'web+demo', 'mailto', 'javascript', 'data',
  'about', 'blob', 'HTTP', 'HtTpS', 'FILE', 'velmoria', 'a1+-.', 'ssh', 'git'];
const HOSTS = [
  'velmoria.com', 'VELMORIA.COM', 'www.velmoria.com', 'meet.velmoria.net', 'velmoria.com.', 'evil.example',
  'velmoria.localhost', 'localhost', 'LOCALHOST', 'a', 'a.b.c.d.e', 'xn--', 'xn--a', 'xn--nxasmq6b', 'xn--fa-hia.example',
  'XN--FA-HIA.example', 'xn--8i7caa', 'a..b', '.', '..', 'a_b', 'a-b-', '-a', 'ab--c', 'a%2Eb', 'a%2eb', '%30',
  '%31%32%37.0.0.1', 'ex%41mple', 'a%zz', 'a%', 'a%00b', 'a%25b', 'a b', 'a<b', 'a^b', 'a|b', 'a{b}', 'a`b', 'a"b',
  "a'b", 'a$b', 'a!b', 'a~b', 'a*b', 'a(b)', 'a;b', 'a,b', 'a=b', 'a&b', 'a+b', '\u007f', 'a\u0001b',
  // IPv4 in its many forms
  '127.0.0.1', '0', '00', '0x', '0X', '0x0', '1', '4294967295', '4294967296', '0xffffffff', '0x100000000',
  '0377.0.0.1', '0378.0.0.1', '09', '08.1', '0x7f.1', '127.1', '127.0.1', '1.2.3.4.', '1.2.3.4..', '1.2.3.4.5',
  '256.0.0.1', '1.256.1', '1.65536', '1.65535', '1.2.65535', '1.2.65536', '1.16777215', '1.16777216', '0x.0x.0',
  '0x7F000001', '2130706433', '017700000001', '1.2.3.09', 'a.1', 'a.0x1', 'a.0x', 'a.09', '1.a', '1.2.3.4.a',
  'foo.0x4', 'foo.09', 'example.255', '0..0', '1.2..3', '999999999999999999999', '0x' + 'f'.repeat(40),
  '00000000000000000000000000001.2.3.4', '1.0x', '.1.2.3.4', '1.2.3.4 ',
  // IPv6
  '[::1]', '[::]', '[0:0::1]', '[1:2:3:4:5:6:7:8]', '[1:2:3:4:5:6:7:8:9]', '[1:2:3:4:5:6:7]', '[1::]', '[::1:2]',
  '[1:0:0:2:0:0:0:3]', '[0:f:0:0:f:f:0:0]', '[1:0:0:0:1:0:0:0]', '[::ffff:1.2.3.4]', '[::1.2.3.4]', '[::1.2.3]',
  '[::1.2.3.4.5]', '[::1.2.3.256]', '[::1.2.3.04]', '[1:2:3:4:5:6:1.2.3.4]', '[1:2:3:4:5:6:7:1.2.3.4]', '[:::1]',
  '[1::2::3]', '[:1]', '[1:]', '[12345::]', '[0001:0002::]', '[FFFF::ABCD]', '[::%31]', '[::1%5D', '[::1', '::1]',
  '[]', '[a]', '[::1]x', '[v1.x]', '[::1%25eth0]', '[1:2:3:4:5:6:7::]', '[::2:3:4:5:6:7:8]', '[0:0:0:0:0:0:0:0]',
  '[::127.0.0.1]', '[0::0:0:0]', '[1:1.2.3.4]',
  // IDNA, confusables and other Unicode hosts
  'faß.example', 'FAß.example', 'ü.com', 'Ü.com', 'bücher.de', 'пример.рф', 'ПРИМЕР.РФ', '\u0430pple.com',
  'p\u0430ypal.com', 'v\u0435lmoria.com', 'velmori\u0430.com', 'ｅｘａｍｐｌｅ.com', 'ＶＥＬＭＯＲＩＡ．ＣＯＭ', 'example。com',
  'example．com', 'example｡com', '例え.テスト', '☕.example', '🙂.example', 'a\u200db', 'a\u200cb', '\u0915\u094d\u200d',
  'a\u00adb', '\u00ad', 'e\u0301xample.com', 'é.com', '\u0627\u0644\u0639\u0631\u0628\u064a\u0629.com', '\u05d0\u05d1.com',
  '\u05d0a.com', 'a\u05d0.com', '1\u05d0.com', '\u0661\u0662.com', 'a\u0661.com', 'ﬀ.com', 'ǅ.com', 'İ.com', 'ς.com',
  'Σ.com', 'straße.de', 'xn--strae-oqa.de', 'xn--zca.com', '\ufffd.com', 'a\u2044b', '℀.com', '\uff05.com',
  'ex\u3002ample', '\u2474.com', '\u00bd.com', 'ab\u0000c', '\ufeffa.com', '\u2060a.com', 'a\u3000b', '\u180e.com',
  '𝐚.com', 'xn--ls8h.la', '\u0131.com', 'ⅷ.com', '\u0301a.com',
];
const USERINFO = ['', 'user@', 'user:pass@', ':pass@', 'user:@', ':@', '@', 'us er:pa ss@', 'u%40v:p%3Aq@',
  'velmoria.com@', 'velmoria.com:443@', 'a@b@', 'a:b:c@', 'ü:ß@', 'a\\b@', 'a/b@', 'user:p#ss@', '%@'];
const PORTS = ['', ':', ':0', ':1', ':80', ':443', ':21', ':8080', ':65535', ':65536', ':99999', ':00080',
  ':0000000000000000000443', ':-1', ':1a', ':+1', ': 80', ':8080:9090', ':4294967376'];
const PATHS = ['', '/', '/a', '/a/b/c', '/a/./b', '/a/../b', '/../../x', '/a/%2e/b', '/a/%2E%2E/b', '/a/.%2e/b',
  '/a/%2e./b', '/a%2fb', '/a%2Fb/..', '/a%5cb', '/a\\b', '\\a\\b', '/a b', '/a\tb', '/a\nb', '/a\rb', '/ü', '/%',
  '/%zz', '/%41', '/a?', '/a#', '/{}', '/^|`', '/"<>', "/'", '/C:/x', '/C|/x', '/c:', '//', '///a', '/a//b/',
  '/.', '/..', '/./', '/%2e', '/%2e%2e', '/.../', '/a/..%2f', '/\u0000', '/\u007f', '/\ud83d\ude00', '/;a=b',
  '/room/abc', '/a/b/../../..'];
const QUERIES = ['', '?', '?x=1', '?a=b&c=d', '?a b', "?a'b", '?a"b', '?a<b>', '?a#b', '?ü', '?%', '?%zz', '?\u0000',
  '?a`b', '?a{b}', '?a\\b', '??', '?/?', '?\ud83d\ude00'];
const FRAGMENTS = ['', '#', '#f', '#a b', '#a#b', '#ü', '#a`b', '#a"b', '#<>', '#%', '#\u0000', '#?x', '#/a/../b'];

// Whole URLs from the parts.
for (const scheme of SCHEMES) {
  for (let i = 0; i < 60; ++i) {
    const slashes = pick(['//', '//', '//', '/', '', '\\\\', '/\\', '\\/', '///', ':\\\\']);
    add(scheme + ':' + slashes + pick(USERINFO) + pick(HOSTS) + pick(PORTS) + pick(PATHS) + pick(QUERIES) +
      pick(FRAGMENTS));
  }
}
for (const host of HOSTS) {
  for (const scheme of ['http', 'https', 'file', 'sc', 'ws']) {
    add(`${scheme}://${host}/`);
    add(`${scheme}://${host}`);
  }
  add(`https://${host}:8443/p?q#f`);
  add(`https://user:pw@${host}/`);
}
for (const userinfo of USERINFO) {
  for (const host of ['velmoria.com', 'evil.example', 'h']) {
    add(`https://${userinfo}${host}/`);
    add(`sc://${userinfo}${host}/`);
  }
}
for (const port of PORTS) {
  for (const scheme of ['http', 'https', 'ws', 'wss', 'ftp', 'file', 'sc']) add(`${scheme}://h${port}/`);
}
for (const path of PATHS) {
  for (const scheme of ['https://h', 'sc://h', 'sc:', 'file://', 'file:', 'sc:/']) add(scheme + path);
}
for (const query of QUERIES) {
  for (const prefix of ['https://h/', 'sc://h/', 'sc:x', 'file:///x']) add(prefix + query);
}
for (const fragment of FRAGMENTS) {
  for (const prefix of ['https://h/', 'sc:x', 'about:blank']) add(prefix + fragment);
}

// The policy cases: look-alike and smuggled hosts.
const SMUGGLING = [
  'https://evil.example\\@velmoria.com/', 'https://evil.example\\\\@velmoria.com/', 'https://velmoria.com\\@evil.example/',
  'https://velmoria.com@evil.example/', 'https://velmoria.com:443@evil.example/', 'https://evil.example#@velmoria.com/',
  'https://evil.example?@velmoria.com/', 'https://evil.example/@velmoria.com', 'https://evil.example%2f@velmoria.com/',
  'https://evil.example%5c@velmoria.com/', 'https://evil.example%40velmoria.com/', 'https:\\\\evil.example\\velmoria.com',
  'https:/evil.example', 'https:evil.example', 'https:///evil.example', 'https:\t//evil.example', 'https://velmoria.com\t.evil.example/',
  'https://velmoria.com\n/', 'https://velm\noria.com/', ' https://velmoria.com/ ', '\u0000https://velmoria.com/\u001f',
  'https://velmoria.com.evil.example/', 'https://evil.example/velmoria.com', 'https://velmoria%2ecom/',
  'https://velmoria%252ecom/', 'https://VeLmOrIa.CoM/', 'https://velmoria.com./', 'https://[::ffff:velmoria.com]/',
  'https://velmoria.com%00.evil/', 'https://velmoria.com%20/', 'https://velmoria.com:/', 'https://velmoria.com:0443/',
  'https://velmoria.com:443/', 'https://velmoria.com:65536/', 'HTTPS://VELMORIA.COM', 'https://user:pass@velmoria.com:8443/',
  'https://velmoria.com\\room\\abc', 'https://velmoria.com/room/../../etc', 'javascript:alert(1)//https://velmoria.com/',
  'https://xn--velmoria-.com/', 'https://velmoria.com@@evil.example', 'https://@velmoria.com', 'https://:@velmoria.com',
  'https://a:b@c:d@velmoria.com', 'https://[velmoria.com]/', 'https://velmoria.com]/', 'https://velmoria.com[/',
  'http://velmoria.localhost:1234/index.html', 'https://velmoria.localhost/', 'http://velmoria.localhost./',
  'http://VELMORIA.LOCALHOST/', 'http://velmoria.localhost%2f.evil/', 'blob:https://velmoria.com/uuid',
  'data:text/html,<script>alert(1)</script>', 'file:///etc/passwd', 'file://velmoria.com/x', 'velmoria://room/abc',
  'velmoria:room/abc', 'mailto:someone@velmoria.com', 'tel:+123', 'about:blank', 'about:blank#x', 'view-source:https://velmoria.com/',
];
for (const input of SMUGGLING) add(input);

// Opaque paths, with spaces where a query or fragment follows.
const OPAQUE = ['sc:a ?q', 'sc:a #f', 'sc:a  ?q', 'sc:a b', 'sc: a', 'sc:a ? #', 'mailto:x  ?y', 'mailto:a@b.c ?subject=x',
  'javascript:a b #c', 'javascript:alert(1) //x', 'data:text/plain,a ?b', 'data:,a b #c', 'about:blank ?', 'about:blank #',
  'sc:%20?', 'sc:a%20', 'sc:a\\b', 'sc:a/b ?', 'sc:\u00fc ?x', 'blob: ?', 'urn:isbn:9780307476463', 'tel:+1 555 0100 #x'];
for (const input of OPAQUE) {
  add(input);
  add(input.replace(' ', '\t '));
}

// file: URLs and drive letters.
const FILE_INPUTS = ['file:c:', 'file:C:/x', 'file:C|/x', 'file:/C|/x', 'file://C|/x', 'file:///C|/x', 'file:////C:/x',
  'file:\\\\C:\\x', 'file://localhost/C:/x', 'file://LOCALHOST/x', 'file://localhost.', 'file://server/share',
  'file://server:80/x', 'file://user@server/x', 'file://[::1]/x', 'file://1.2.3.4/x', 'file://0x7f.1/x', 'file:a',
  'file:.', 'file:..', 'file:/..', 'file:///C:/..', 'file:///C:/../..', 'file:///C:/a/../../b', 'file:///c:/x/../..',
  'file:?q', 'file:#f', 'file:', 'file:/', 'file://', 'file:///', 'file:////', 'file://ab/C:/x', 'file://%41/x',
  'file://xn--/x', 'file://ü/x', 'file:///a:/b', 'file:///ab:/c', 'file:///a|', 'file:C:', 'file://C:', 'file:///C:',
  'file:c:\\foo\\bar', 'file:/c:\\foo', 'File:///x', 'FILE://HOST/X', 'file://host/%2e%2e/x', 'file:///%2e./x'];
for (const input of FILE_INPUTS) add(input);

// Bases and relative references.
const BASES = ['http://example.com/a/b/c?q=1#frag', 'https://user:pass@velmoria.com:8443/room/abc?x=1#h',
  'https://velmoria.com/', 'file:///C:/dir/file.txt', 'file:///home/user/x', 'file://server/share/dir/f',
  'file:///', 'file:///C:', 'sc://host/p/q?r#s', 'sc:opaque', 'sc:opaque?q#f', 'sc:/p/q', 'sc:', 'about:blank',
  'mailto:a@b.c', 'data:text/plain,hi', 'http://[::1]:80/x/y', 'http://1.2.3.4/', 'non-special:/a/b/c',
  'web+demo:/.//p', 'ws://h/w', 'ftp://f/d/', 'blob:https://velmoria.com/u', 'javascript:void(0)', 'sc://h',
  'sc://h/', 'http://h/a/', 'not a url', '', 'https://', 'file:c:'];
const RELATIVE = ['', ' ', '\t', '\n', ' \t\n ', '\u0000', '.', '..', './', '../', '../..', '../../../../x', 'x', './x',
  '../x', 'x/../y', '/x', '//x', '///x', '////x', '\\x', '\\\\x', '\\\\x\\y', '/\\x', '\\/x', '?', '?y', '#', '#y',
  '?y#z', ';x', '%2e', '%2e%2e', '%2e%2e/x', '.%2e/x', '%2E./x', 'x%2f..', 'C:', 'C:/', 'C|', 'c:x', 'C:/x', '/C:/x',
  '/C|/x', '//C:/x', 'x:', 'x:y', 'x://y', 'http:', 'http:x', 'http:/x', 'http://x', 'https:x', 'file:x', 'file:/x',
  'file:', 'sc:x', 'sc:/x', 'sc://x', ':x', ':', '@', 'a@b', '//a@b/c', '//@b', '//a:b@', '//:80', '//h:99999',
  '//[::1]', '//ü', 'ü', '?ü', '#ü', 'a b', ' x ', '\tx\n', '..\\x', '.\\x', 'a\\b\\..\\c', '\u0000x', 'x\u0000',
  '#\u0000', '%', '%zz', '%41', '//velmoria.com', '\\\\velmoria.com', '/\\velmoria.com', '//evil.example\\@velmoria.com'];
for (const base of BASES) {
  for (const input of RELATIVE) add(input, base);
}

// Random compositions from hostile tokens.
const TOKENS = ['http:', 'https:', 'file:', 'sc:', 'ws:', 'mailto:', 'javascript:', 'HTTP:', 'x:', ':', '//', '/', '\\',
  '\\\\', '@', '@@', ':', '?', '#', '[', ']', '.', '..', '%2e', '%2E', '%2f', '%2F', '%5c', '%40', '%', '%4', '%41',
  '%zz', '%00', '%ff', '%c3%a9', 'a', 'B', 'velmoria', '.com', 'evil', 'example', 'localhost', 'xn--', 'xn--zca',
  '127', '0', '0x', '0x7f', '0377', '255', '256', '4294967295', '1.2.3.4', '::', '::1', 'ffff', '1:2', '8080', '443',
  '65535', '65536', 'C:', 'c|', 'C|', '\t', '\n', '\r', ' ', '\u0000', '\u001f', '\u007f', 'ü', 'ß', 'é', '\u0430',
  '\u0435', '\u200d', '\u200c', '\u00ad', '\u05d0', '\u0627', '。', '．', 'ｅ', '☕', '\ud83d\ude00', '\ufffd', '"', "'",
  '<', '>', '`', '{', '}', '^', '|', '~', '!', '$', '&', '(', ')', '*', '+', ',', ';', '=', '-', '_'];
const RANDOM_BASES = [undefined, undefined, undefined, ...BASES.slice(0, 20)];
while (cases.length < 24000) {
  const count = 1 + Math.floor(random() * 12);
  let input = '';
  if (chance(0.6)) input += pick(['http://', 'https://', 'file://', 'sc://', 'sc:', 'file:', 'https:', '', '//', 'ws://']);
  for (let i = 0; i < count; ++i) input += pick(TOKENS);
  add(input, pick(RANDOM_BASES));
}

for (const c of cases) {
  let expected;
  try {
    const url = c.base === undefined ? new URL(c.input) : new URL(c.input, c.base);
    expected = Object.fromEntries(FIELDS.map((f) => [f, url[f]]));
  } catch {
    expected = { failure: true };
  }
  process.stdout.write(JSON.stringify({ ...c, expected }) + '\n');
}
