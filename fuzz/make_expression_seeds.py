#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz target "expression": texts at the edges of the language
(quoting, grouping, unary minus, separators, calls, the gate's cases) and texts that nest at,
past and far past the depth budget. Run by hand from anywhere when the list changes:
  fuzz/make_expression_seeds.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "expression")

LEVELS = 512  # the depth budget (exp_eval/CDepthBudget.h)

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


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, text in {**EDGES, **NESTED}.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(text.encode())


if __name__ == "__main__":
    main()
