#!/usr/bin/env python3
"""Checks that every log line names the function it is written from.

A log line starts with a place and a source line, "Class::Method(#123) text".
The place is written by hand, so it goes stale when code moves; this script
finds, for each place in the product folders, the function definition that
encloses it and reports the places that name another function:

    file:line: place "X" but the call is in Y

and exits 1 if there is any. Run from anywhere: scripts/check-log-places.py
[--list] [ROOT]; --list also prints every place it checks and the function
it found around it, ROOT replaces the source tree's root.

What counts as a place:
  - the first argument of NK_LOG(place, fmt, ...);
  - the argument a helper that logs on behalf of its caller receives as its
    place: a function whose parameter is an NK_LOG place (or the place of a
    DebugPrintf("%s(#%d) ...", place, line, ...) that also takes the caller's
    line), or is passed on to such a helper's place parameter. Inside the
    helper that parameter is accepted; each call of the helper must pass the
    place of the function the call sits in.
A place is a string literal or a name given a string literal in the enclosing
function (const char* const kWhere = "Class::Method") or in the file.
"Class::Method" names a member function (the classes of a definition inside a
class body are part of it), "Function" a free function; namespaces are left
out and template arguments dropped. Lambdas, classes and blocks written inside
a function belong to that function.

Also reported: a DebugPrintf with a hand-written "%s(#%d) " prefix and
__LINE__ (NK_LOG writes it), a place that cannot be read, and a place outside
any function.

The reader follows braces, parentheses, strings, comments and preprocessor
lines, not the whole language: it is made for this tree, laid out by
clang-format (.clang-format). It reads the whole tree in about a second.
"""
import bisect
import os
import re
import sys

FOLDERS = ["core", "discovery", "access", "drivers", "operations", "GUI", "tools"]
EXTENSIONS = (".h", ".hpp", ".cpp", ".cc")
PREFIX = "%s(#%d) "
IDENT = re.compile(r"[A-Za-z_]\w*")
STRING = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
SPECIFIERS = re.compile(r"\s*(?:(?:const|volatile|override|final|mutable|noexcept(?:\s*\([^()]*\))?|&&|&)\s*)*")
MASKED = re.compile(r"^[ \t]*#|//|/\*|R\"|\"|'", re.M)
KEYWORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof", "static_assert"}


def mask(src):
    """The source with comments, literal contents and preprocessor lines
    turned into spaces; offsets and line breaks stay where they were."""
    pieces = []
    done = 0  # src[:done] is in pieces
    i = 0
    n = len(src)
    while True:
        m = MASKED.search(src, i)
        if not m:
            break
        start, token = m.start(), m.group(0)
        keep = start  # the first character to blank
        word = re.search(r"\w+$", src[max(0, start - 16) : start])
        word = word.group(0) if word else ""
        if token.endswith("#"):  # a directive, with its continuation lines
            end = start
            while True:
                end = src.find("\n", end)
                if end < 0 or src[end - 1] != "\\":
                    break
                end += 1
        elif token == "//":
            end = src.find("\n", start)
        elif token == "/*":
            end = src.find("*/", start + 2)
            end = end + 2 if end >= 0 else -1
        elif token == 'R"':
            raw = re.match(r'R"([^()\\\s]{0,16})\(', src[start:])
            if not raw or (word and word not in ("u8", "u", "U", "L")):
                i = start + 1  # the R ends a name: an ordinary string follows
                continue
            keep = start + 2
            end = src.find(")" + raw.group(1) + '"', start)
            end = end + len(raw.group(1)) + 1 if end >= 0 else -1
        else:
            if token == "'" and word[:1].isdigit():  # a digit separator
                i = start + 1
                continue
            keep = start + 1
            end = keep
            while end < n and src[end] != token and src[end] != "\n":
                end += 2 if src[end] == "\\" else 1
        end = n if end < 0 else min(end, n)
        pieces.append(src[done:keep])
        pieces.append(re.sub(r"[^\n]", " ", src[keep:end]))
        done = end
        i = end + 1 if keep > start else max(end, start + 1)  # past a closing quote
    pieces.append(src[done:])
    return "".join(pieces)


def closing(code, i):
    """Index of the bracket that closes the one at code[i]."""
    pairs = {"(": ")", "[": "]", "{": "}", "<": ">"}
    opening, close = code[i], pairs[code[i]]
    depth = 0
    for j in range(i, len(code)):
        if code[j] == opening:
            depth += 1
        elif code[j] == close:
            depth -= 1
            if depth == 0:
                return j
    return len(code)


def top_level_groups(text):
    """(start, end) of each outermost (...) group of text, {...} and [...]
    groups skipped."""
    groups = []
    depth = 0
    start = 0
    for k, c in enumerate(text):
        if c in "([{":
            if depth == 0 and c == "(":
                start = k
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0 and c == ")":
                groups.append((start, k))
    return groups


def split_top(text, sep=","):
    """text split at the separators outside any bracket."""
    parts, depth, start = [], 0, 0
    for k, c in enumerate(text):
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        elif c == sep and depth == 0:
            parts.append((start, k))
            start = k + 1
    parts.append((start, len(text)))
    return parts


def strip_template_args(name):
    """Box<T>::put -> Box::put"""
    while True:
        stripped = re.sub(r"<[^<>]*>", "", name)
        if stripped == name:
            return name.replace(" ", "")
        name = stripped


def declarator_name(head, paren):
    """The (possibly qualified) name written just before head[paren] == '('."""
    before = head[:paren].rstrip()
    m = re.search(r"operator\s*(?:\(\s*\)|\[\s*\]|[^\s\w()]+|\s\w[\w\s:*&]*)$", before)
    if m:
        end = m.start()
        name = re.sub(r"\s+", "", m.group(0))
    else:
        end = len(before)
        name = ""
    k = end
    while k > 0:
        c = before[k - 1]
        if c.isalnum() or c in "_:~":
            k -= 1
        elif c == ">":
            depth = 0
            while k > 0:
                k -= 1
                if before[k] == ">":
                    depth += 1
                elif before[k] == "<":
                    depth -= 1
                    if depth == 0:
                        break
        else:
            break
    return strip_template_args(before[k:end] + name).strip(":")


class Scope:
    def __init__(self, kind, name=""):
        # namespace, class, function; block (any brace inside a function);
        # data (an initializer's braces); expression (braces inside a
        # declaration, such as a braced member of a constructor's list)
        self.kind = kind
        self.name = name


class Function:
    def __init__(self, name, params, body_start):
        self.name = name  # the place that names it: Class::Method or Function
        self.params = params  # parameter names in order
        self.body_start = body_start  # offsets of its braces
        self.body_end = None


def parameter_names(params):
    """The names of a parameter list's parameters, in order."""
    names = []
    for a, b in split_top(params):
        text = params[a:b].split("=")[0]
        words = IDENT.findall(re.sub(r"\[[^\]]*\]", "", text))
        names.append(words[-1] if words else "")
    return names


def classify(head, namespaces):
    """What a '{' opens at namespace or class scope, from the declaration
    before it: (kind, name, (start, end) of a function's parameter list)."""
    m = re.match(r"\s*(?:(?:public|private|protected)\s*:(?!:)\s*)*(?:template\s*<)?", head)
    if m.group(0).endswith("<"):  # blank the template parameters, defaults and all
        end = closing(head, m.end() - 1) + 1
        head = " " * end + head[end:]
    else:
        head = " " * m.end() + head[m.end() :]
    text = head.lstrip()
    m = re.match(r"(?:inline\s+)?namespace\b\s*([\w:]*)", text)
    if m:
        return ("namespace", m.group(1), None)
    if re.match(r'extern\s*"', text):
        return ("namespace", "", None)
    for start, end in top_level_groups(head):
        after = head[end + 1 :]
        spec = SPECIFIERS.match(after)
        rest = after[spec.end() :]
        init_list = False
        if rest.startswith("->"):
            pass  # a trailing return type runs up to the body
        elif rest.strip() == "":
            pass
        elif re.match(r":(?!:)", rest):
            init_list = True
        else:
            continue
        name = declarator_name(head, start)
        last = name.split("::")[-1]
        if not name or last in KEYWORDS or "=" in re.sub(r"operator\s*[^\s(]*", "", head[:start]):
            continue  # a statement, or a variable given a value
        if init_list and re.search(r"[\w>]\s*$", head):
            return ("expression", "", None)
        parts = name.split("::")
        while len(parts) > 1 and parts[0] in namespaces:
            parts = parts[1:]
        return ("function", "::".join(parts), (start, end))
    m = re.match(r"(?:class|struct|union)\b(.*)", text, re.S)
    if m:
        words = IDENT.findall(re.split(r":(?!:)", m.group(1).replace("::", "#"))[0].replace("#", "::"))
        words = [w for w in words if w not in ("final", "alignas")]
        return ("class", words[-1] if words else "", None)
    return ("data", "", None)


def read_functions(code, namespaces):
    """The function definitions of a masked file, in order; `namespaces`
    are the names a qualified definition may start with."""
    functions = []
    stack = []
    head_start = 0
    paren = 0
    function_level = -1  # index in stack of the function being read, -1 outside any
    for m in re.finditer(r"[{}();]", code):
        i, c = m.start(), m.group(0)
        inside = function_level >= 0
        if c == "{":
            if inside:
                stack.append(Scope("block"))
                continue
            if paren > 0 or (stack and stack[-1].kind in ("expression", "data")):
                stack.append(Scope("expression" if paren > 0 or stack[-1].kind == "expression" else "data"))
                continue
            head = code[head_start:i]
            kind, name, group = classify(head, namespaces)
            if kind == "function":
                classes = [s.name for s in stack if s.kind == "class"]
                qualified = "::".join(classes + [name])
                params = parameter_names(head[group[0] + 1 : group[1]])
                functions.append(Function(qualified, params, i))
                function_level = len(stack)
                stack.append(Scope("function", qualified))
            else:
                stack.append(Scope(kind, name))
            if kind != "expression":
                head_start = i + 1
        elif c == "}":
            if not stack:
                continue
            scope = stack.pop()
            if scope.kind == "function":
                functions[-1].body_end = i
                function_level = -1
            if scope.kind != "expression" and not inside or scope.kind == "function":
                head_start = i + 1
        elif inside:
            continue
        elif c == "(":
            paren += 1
        elif c == ")":
            paren -= 1
        elif c == ";" and paren == 0 and not (stack and stack[-1].kind == "expression"):
            head_start = i + 1
    return functions


def call_arguments(code, open_paren):
    """(start, end) of each argument of the call whose '(' is at open_paren."""
    close = closing(code, open_paren)
    inner = code[open_paren + 1 : close]
    return [(open_paren + 1 + a, open_paren + 1 + b) for a, b in split_top_call(inner)]


def split_top_call(text):
    """Like split_top, but '<' and '>' are operators in call arguments."""
    parts, depth, start = [], 0, 0
    for k, c in enumerate(text):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append((start, k))
            start = k + 1
    parts.append((start, len(text)))
    return parts


class Source:
    def __init__(self, root, path):
        self.path = path
        with open(os.path.join(root, path), encoding="utf-8") as f:
            self.src = f.read()
        self.code = mask(self.src)
        self.line_starts = [0] + [m.end() for m in re.finditer("\n", self.src)]
        self.called = {}  # name -> [(offset of the name, offset of its "(")]
        for m in re.finditer(r"\b([A-Za-z_]\w*)\s*\(", self.code):
            self.called.setdefault(m.group(1), []).append((m.start(), m.end() - 1))

    def read(self, namespaces):
        self.functions = read_functions(self.code, namespaces)
        self.function_starts = [f.body_start for f in self.functions]

    def line(self, offset):
        return bisect.bisect_right(self.line_starts, offset)

    def enclosing(self, offset):
        k = bisect.bisect_left(self.function_starts, offset) - 1
        if k >= 0:
            f = self.functions[k]
            if f.body_end is None or offset < f.body_end:
                return f
        return None

    def calls(self, name):
        """(offset of the name, offset of '(') of each call of `name`."""
        return self.called.get(name, [])

    def literal(self, a, b):
        """The value of src[a:b] if it is one or more string literals."""
        text = self.src[a:b]
        if self.code[a:b].strip() == "" or re.sub(r'"[^"]*"', "", self.code[a:b]).strip():
            return None
        return "".join(m.group(1) for m in STRING.finditer(text))

    def constant(self, name, function, before):
        """The string a name is given in the function (before `before`) or in
        the file outside any function; None if none."""
        pattern = re.compile(r"\b" + re.escape(name) + r'\s*(?:\[\s*\])?\s*=\s*"')
        ranges = []
        if function:
            ranges.append((function.body_start, before))
        for m in pattern.finditer(self.code):
            inside = self.enclosing(m.start())
            in_range = any(a <= m.start() < b for a, b in ranges)
            if in_range or inside is None:
                eq = self.code.index("=", m.start())
                end = self.code.index(";", eq)
                value = self.literal(eq + 1, end)
                if value is not None:
                    return value
        return None


class Checker:
    def __init__(self, root, verbose=False):
        self.root = root
        self.verbose = verbose
        self.sources = []
        for folder in FOLDERS:
            for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
                dirnames.sort()
                for name in sorted(filenames):
                    if name.endswith(EXTENSIONS):
                        self.sources.append(Source(root, os.path.relpath(os.path.join(dirpath, name), root)))
        self.problems = []
        # (function, parameter index) of each place parameter, and the file
        # that defines the function
        self.place_params = set()
        self.defined_in = {}
        self.namespaces = set()
        self.declared_in_headers = set()
        for source in self.sources:
            self.namespaces |= set(re.findall(r"\bnamespace\s+(\w+)", source.code))
        self.namespaces.add("std")
        for source in self.sources:
            source.read(self.namespaces)
            if source.path.endswith((".h", ".hpp")):
                self.declared_in_headers |= set(re.findall(r"(\w+)\s*\(", source.code))

    def report(self, source, offset, text):
        self.problems.append((source.path, source.line(offset), text))

    def resolve(self, source, function, a, b):
        """('text', value), ('param', index) or ('unknown', text) for the
        place written at src[a:b]."""
        value = source.literal(a, b)
        if value is not None:
            return ("text", value)
        word = source.code[a:b].strip()
        if IDENT.fullmatch(word):
            value = source.constant(word, function, a)
            if value is not None:
                return ("text", value)
            if function and word in function.params:
                return ("param", function.params.index(word))
        return ("unknown", re.sub(r"\s+", " ", source.src[a:b].strip()))

    def check_place(self, source, function, offset, a, b):
        kind, value = self.resolve(source, function, a, b)
        if self.verbose:
            where = function.name if function else "-"
            shown = f'"{value}"' if kind == "text" else f"parameter {value}" if kind == "param" else value
            print(f"{source.path}:{source.line(offset)}: {shown} in {where}")
        if function is None:
            self.report(source, offset, "place outside any function")
        elif kind == "text" and value != function.name:
            self.report(source, offset, f'place "{value}" but the call is in {function.name}')
        elif kind == "param":
            self.place_params.add((function.name, value))
            self.defined_in.setdefault(function.name, source.path)
        elif kind == "unknown":
            self.report(source, offset, f"cannot tell the place {value}")

    def run(self):
        for source in self.sources:
            for at, paren in source.calls("NK_LOG"):
                args = call_arguments(source.code, paren)
                self.check_place(source, source.enclosing(at), at, *args[0])
            for at, paren in source.calls("DebugPrintf"):
                function = source.enclosing(at)
                if function is None:
                    continue  # the declaration
                args = call_arguments(source.code, paren)
                fmt = source.literal(*args[0])
                if fmt is None or not fmt.startswith(PREFIX) or len(args) < 3:
                    continue
                line = source.code[args[2][0] : args[2][1]].strip()
                if line == "__LINE__":
                    self.report(source, at, 'hand-written "%s(#%d) " prefix: NK_LOG writes it')
                elif line in function.params:  # logs for its caller, with the caller's line
                    self.check_place(source, function, at, *args[1])
                else:
                    self.report(source, at, f"cannot tell the line {line}")
        self.check_helper_calls()
        return sorted(set(self.problems), key=lambda p: (p[0], p[1], p[2]))

    def helper_for(self, source, caller, at, name):
        """The helper a call of `name` at `at` reaches, or None. A member
        helper is reached from its own class (unqualified or this->) or by
        its qualified name; a free one from its file, or from anywhere if a
        header declares it."""
        before = source.code[max(0, at - 200) : at].rstrip()
        m = re.search(r"([\w:]*)::$", before)
        qualifier = m.group(1).split("::")[-1] if m else ""
        if before.endswith((".", "->")) and not before.endswith("this->"):
            return None
        caller_class = caller.name.rsplit("::", 1)[0] if "::" in caller.name else ""
        for q in sorted({q for q, _ in self.place_params if q.split("::")[-1] == name}):
            owner = q.rsplit("::", 1)[0] if "::" in q else ""
            if owner and (owner.split("::")[-1] == qualifier if qualifier else owner == caller_class):
                return q
            if not owner and (not qualifier or qualifier in self.namespaces):
                if self.defined_in[q] == source.path or name in self.declared_in_headers:
                    return q
        return None

    def check_helper_calls(self):
        checked = set()
        while True:
            before = set(self.place_params)
            for name in sorted({q.split("::")[-1] for q, _ in self.place_params}):
                for source in self.sources:
                    for at, paren in source.calls(name):
                        caller = source.enclosing(at)
                        if caller is None or caller.body_start > at:
                            continue
                        helper = self.helper_for(source, caller, at, name)
                        if helper is None:
                            continue
                        args = call_arguments(source.code, paren)
                        for q, index in sorted(self.place_params):
                            if q != helper or index >= len(args) or (source.path, at, index) in checked:
                                continue
                            checked.add((source.path, at, index))
                            self.check_place(source, caller, at, *args[index])
            if self.place_params == before:
                return


def main():
    args = sys.argv[1:]
    verbose = "--list" in args
    args = [a for a in args if a != "--list"]
    if len(args) > 1 or any(a.startswith("-") for a in args):
        print("usage: scripts/check-log-places.py [--list] [ROOT]", file=sys.stderr)
        return 2
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = Checker(root, verbose).run()
    for path, line, text in problems:
        print(f"{path}:{line}: {text}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
