// Lists where our parser and the Node.js URL API that made corpus.jsonl
// disagree, each with the clause of the URL Standard that makes ours right.
//
//   node tests/unit/url/corpus/differences.mjs build/url/tools/url-inspect/url-inspect \
//     > tests/unit/url/corpus/known_differences.jsonl
//
// A difference that no rule below explains is printed on standard error and
// the script exits with status 1: it is a fault to fix, not to list.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { domainToUnicode } from 'node:url';

const inspect = process.argv[2];
const corpusPath = new URL('corpus.jsonl', import.meta.url);
const cases = readFileSync(corpusPath, 'utf8').split('\n').filter((l) => l).map((l) => JSON.parse(l));
const requests = cases.map((c) => JSON.stringify(c.base === undefined ? { input: c.input } : { input: c.input, base: c.base }));
const run = spawnSync(inspect, { input: requests.join('\n') + '\n', maxBuffer: 1 << 28, encoding: 'utf8' });
const answers = run.stdout.split('\n').filter((l) => l).map((l) => JSON.parse(l));
if (answers.length !== cases.length) throw new Error('url-inspect gave ' + answers.length + ' answers');

const FIELDS = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname', 'search', 'hash'];
const sameExcept = (a, b, skip) => FIELDS.every((f) => skip.includes(f) || a[f] === b[f]);
const cleaned = (s) => s.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '').replace(/[\t\n\r]/g, '');
const hasScheme = (s) => /^[A-Za-z][A-Za-z0-9+.-]*:/.test(cleaned(s));
const hasOpaquePath = (base) => {
  try {
    const u = new URL(base);
    return !u.pathname.startsWith('/') && u.host === '' && !base.slice(u.protocol.length).startsWith('//');
  } catch {
    return false;
  }
};
const RTL = /[\p{Script=Hebrew}\p{Script=Arabic}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}]/u;

const RULES = [
  {
    reason: 'caret-in-path',
    clause: 'Percent-encoded bytes: the path percent-encode set is the query percent-encode set and U+003F (?), ' +
      'U+005E (^), U+0060 (`), U+007B ({), and U+007D (}); the path state percent-encodes "^" as "%5E".',
    test: (c, node, ours) => !node.failure && !ours.failure && ours.pathname.includes('%5E') &&
      ours.pathname.replaceAll('%5E', '^') === node.pathname && ours.href.replaceAll('%5E', '^') === node.href &&
      sameExcept(node, ours, ['href', 'pathname']),
  },
  {
    reason: 'opaque-path-space-before-query-or-fragment',
    clause: 'Opaque path state: if c is U+0020 SPACE and remaining starts with U+003F (?) or U+0023 (#), ' +
      'append "%20" to url\'s path; otherwise append U+0020 SPACE.',
    test: (c, node, ours) => !node.failure && !ours.failure && ours.pathname.includes('%20') &&
      ours.pathname.replace(/%20$/, ' ') === node.pathname && ours.href.replace(/%20(?=[?#]|$)/, ' ') === node.href &&
      sameExcept(node, ours, ['href', 'pathname']),
  },
  {
    reason: 'double-dot-keeps-empty-segment',
    clause: 'Path state: if buffer is a double-dot URL path segment, shorten the path, and if c is not U+002F (/) ' +
      '(nor a special URL\'s U+005C), append the empty string to the path ("/usr/.." gives "/", not a lack of a path).',
    test: (c, node, ours) => !node.failure && !ours.failure && node.pathname === '' && ours.pathname === '/' &&
      sameExcept(node, ours, ['href', 'pathname']),
  },
  {
    reason: 'relative-to-opaque-path-base',
    clause: 'No scheme state: if base is null, or base has an opaque path and c is not U+0023 (#), ' +
      'missing-scheme-non-relative-URL validation error, return failure.',
    test: (c, node, ours) => ours.failure && !node.failure && c.base !== undefined && hasOpaquePath(c.base) &&
      !hasScheme(c.input) && !cleaned(c.input).startsWith('#'),
  },
  {
    reason: 'ascii-domain-lowercased',
    clause: 'Domain parser (beStrict false): if domain is an ASCII string, result is domain, ASCII lowercased, ' +
      'regardless of Unicode ToASCII\'s outcome (e.g. "xn--8i7caa", "xn--").',
    test: (c, node, ours) => node.failure && !ours.failure && /^[\x21-\x7e]*$/.test(ours.hostname) &&
      ours.hostname.split('.').some((label) => label.startsWith('xn--')),
  },
  {
    reason: 'bidi-rule',
    clause: 'Domain parser ToASCII: Unicode ToASCII with CheckBidi set to true; a label that breaks the Bidi Rule ' +
      '(RFC 5893, e.g. a left-to-right label holding a right-to-left letter or Arabic-Indic digit, or a ' +
      'right-to-left label starting with a digit or punctuation) records an error, so the host parser fails.',
    test: (c, node, ours) => ours.failure && !node.failure && RTL.test(domainToUnicode(node.hostname) || '') ||
      (ours.failure && !node.failure && node.hostname.split('.').some((l) => l.startsWith('xn--')) &&
        RTL.test(c.input)),
  },
];

let unexplained = 0;
cases.forEach((c, i) => {
  const node = c.expected;
  const ours = answers[i];
  if (JSON.stringify(node) === JSON.stringify(ours)) return;
  const rule = RULES.find((r) => r.test(c, node, ours));
  if (!rule) {
    ++unexplained;
    process.stderr.write('unexplained: ' + JSON.stringify({ input: c.input, base: c.base, node, ours }) + '\n');
    return;
  }
  const entry = c.base === undefined ? { input: c.input } : { input: c.input, base: c.base };
  process.stdout.write(JSON.stringify({ ...entry, reason: rule.reason, clause: rule.clause, ours }) + '\n');
});
process.exit(unexplained === 0 ? 0 : 1);
