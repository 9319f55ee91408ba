#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz target "expression": texts at the edges of the language
(quoting, grouping, unary minus, separators, calls, the gate's cases), texts that nest at, past
and far past the depth budget, a call of every built-in function, and evaluations nested
through EVAL and VALUE up to and past their limit. Run by hand from anywhere when the list
changes:
  fuzz/make_expression_seeds.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "expression")

LEVELS = 512  # the depth budget (exp_eval/CDepthBudget.h)
NESTINGS = 32  # evaluations EVAL and VALUE may nest (exp_eval/CBuiltinCall.h)

EDGES = {
    "single-operand": "42",
    "sum": "1 + 2",
    "bracketed-sum": "[1 + 2]",
    "call": "$LEN(x)",
    "bare-name": "$NAME",
    "lone-minus": "-",
    "empty": "",
    "blanks": "   ",
    "empty-brackets": "[]",
    "blank-brackets": "[ ]",
    "empty-parentheses": "()",
    "parenthesised": "(a)",
    "bracketed": "[a]",
    "closing-only": "a)",
    "open-only": "(a",
    "quoted-negative": "'-5'",
    "negative": "-5",
    "time": "12:30:00",
    "address": "::1",
    "quoted-operators": "'a+b'",
    "quoted-comma": '"a,b"',
    "less-equal": "a<=b",
    "equal-less": "a=<b",
    "two-dollars": "$$",
    "dotted-name": "$IP.MAP(x)",
    "minus-after-blank": "a * -b",
    "minus-after-operator": "a *-b",
    "conditional-sum": "x ? y + 1 : z",
    "right-grouping": "10 - 4 + 3",
    "division-by-zero": "1 / 0",
    "smallest-by-minus-one": "'-9223372036854775808' / '-1'",
    "beyond-64-bits": "99999999999999999999 + 1",
    "negative-beyond-64-bits": "-99999999999999999999",
    "wrong-types": "true + 1 < 'x'",
    "short-cuts": "0 && $ARGS(1) || $NONE()",
    "arguments": "$ARGS(a, 1 + 1, 10.0.0.1, 10.0.0.1:69, 0A-FF, true)",
    "no-result": "$NONE()",
    "unknown-function": "$NOSUCH(1)",
    "assignment": "a = b = $ARGS(c)",
    "roots": "1, 2, 3",
    "empty-quotes": "''",
    "unterminated-quote": "'abc + (",
    "mixed-quotes": "\"a'b\" + 'c\"d'",
    "bitwise": "~6 & 3 ^ 5 | 8",
    "relational": "1 < 2 == 0 != (3 >= 4) <= 5 > 6",
    "ip-arithmetic": "10.0.0.1 + 1",
    "function-name-operand": "$ARGS('$f')",
}

# Each at most about 1 KB: libFuzzer starts its length limit at the longest seed, and long texts
# run slowly under the sanitizers.
NESTED = {
    "parentheses-deep": "(" * 500 + "1" + ")" * 500,
    "not-at-budget": "!" * LEVELS + "1",
    "not-past-budget": "!" * (LEVELS + 1) + "1",
    "not-far-past": "!" * 1100 + "1",
    "minus-far-past": "-" * 1100 + "1",
    "subtractions-past-budget": "1-" * (LEVELS + 1) + "1",
    "calls-past-budget": "$F(" * (LEVELS // 2 + 1) + "1" + ")" * (LEVELS // 2 + 1),
    "calls-at-budget": "!" + "$F(" * (LEVELS // 2 - 1) + "1" + ")" * (LEVELS // 2 - 1),
    "conditionals-past-budget": "1?" * (LEVELS // 2 + 1) + "1" + ":2" * (LEVELS // 2 + 1),
    "three-hundred-arguments": "$ARGS(" + "1," * 299 + "1)",
    "long-open-single-quote": "'" + "a+b," * 250,
    "long-open-double-quote": '"' + "(x)" * 330,
}

# One call of every built-in under each of its names. VALUE's stub reads the target's in-memory
# value file (keys port, name, expr, list, self, eval, bad); FILE.EXISTS knows only "present".
BUILTINS = {
    "call-cond": "$COND(0, '', 7, $NONE())",
    "call-ucase": "$UCASE('a\xe4z', 1)",
    "call-lcase": "$LCASE('A\xc4Z')",
    "call-base64-encode": "$BASE64.ENCODE('foobar', $BYTES('ab'))",
    "call-base64-decode": "$BASE64.DECODE('Zm9vYmFy', 'abc')",
    "call-encrypt": "$DECRYPT($ENCRYPT('ab', 'cd'))",
    "call-sencrypt": "$SDECRYPT($SENCRYPT('abcdefgh'))",
    "call-decrypt-forged": "$DECRYPT('00-11-22-33-44-55-66-77')",
    "call-sdecrypt-odd": "$SDECRYPT('01-02-03')",
    "call-md5": "$MD5('abc', $LEFT('x', 0))",
    "call-sha1": "$SHA1('abc')",
    "call-usleep": "$USLEEP('-1') || $USLEEP(500)",
    "call-date": "$DATE('integer') + $DATE('%d/%m')",
    "call-time": "$TIME() + $TIME('%H/%M')",
    "call-day": "$DAY('INTEGER')",
    "call-month": "$MONTH(1, 2)",
    "call-year": "$YEAR('string')",
    "call-ip": "$IP('10.0.0.1', 6), $IP('::1', 5)",
    "call-ip-map": "$IP.UNMAP($IP.MAP(10.0.0.1, '::1'))",
    "call-ip-unmap": "$IP.UNMAP('::ffff:10.0.0.1')",
    "call-bool": "$BOOL('TRUE', 1)",
    "call-int": "$INT(' 42 ') + $INTEGER('abc')",
    "call-mac": "$MAC('0A-0B')",
    "call-bytes": "$BYTES('10.0.0.1:69')",
    "call-str": "$STR($BYTES('ab'), $LEFT('x', 0))",
    "call-string": "$STRING('-5', ':', 3)",
    "call-text": "$TEXT('41-42-00-43')",
    "call-eval": "$EVAL('[1 + 2, 5]', 'plain', \"[$EVAL('[7]')]\")",
    "call-value": "$VALUE('values', 'port') + $VALUE('values', 'expr')",
    "call-left": "$LEFT('abcdef', 2) + $LEFT('abc',-1)",
    "call-mid": "$MID('abcdef', 1, 3), $MID('abcdef', '-1', 1)",
    "call-right": "$RIGHT('abcdef', '-1')",
    "call-len": "$LEN(\" 'ab' \", 12)",
    "call-instr": "$INSTR('hello', 'l') + $INSTR('hi', 'hello')",
    "call-startswith": "$STARTSWITH('10.1.2.3', 10)",
    "call-if": "$IF(1 == 1, 'yes', '10.0.0.1:69') + $IF(1, 2)",
    "call-print": "$PRINT(-1, 'b c')",
    "call-log": "$LOG('a', 'b', '100%1')",
    "call-default": "$DEFAULT(1, 2)",
    "call-file-exists": "$FILE.EXISTS('present') && !$FILE.EXISTS('absent')",
    "call-match": "$MATCH(10.1.2.3, '10.*')",
    "call-unknown": "$UNKNOWN(1, 2)",
    "call-time-utc": "$TIME.FORMAT.UTC($TIME.UTC(), '%Y.%m.%d')",
    "call-time-format-utc": "$TIME.FORMAT.UTC(86400, '%d')",
    "call-time-format-local": "$TIME.FORMAT.LOCAL(0, '%H:%M')",
}

NESTED_EVALUATIONS = {
    "value-nested": "$VALUE('values', 'eval'), $VALUE('values', 'list')",
    "value-names-itself": "$VALUE('values', 'self')",
    "value-fails-inside": "$VALUE('values', 'bad')",
    "value-none": "$VALUE('values', 'absent')",
    "eval-through-value": "$EVAL('[$VALUE(\"values\", \"eval\") + 1]')",
    "eval-of-computed-text": "$EVAL($UCASE('[$len(\"abc\")]'))",
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, text in {**EDGES, **NESTED, **BUILTINS, **NESTED_EVALUATIONS}.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(text.encode())


if __name__ == "__main__":
    main()
