#!/usr/bin/env python3
"""Lists the names the product headers declare outside namespace nk.

Every name we make up ourselves lives in namespace nk; the names the system
has always spelled its own way (scripts/kept-names.txt, one name a line, "#"
comments) stay where they are. This check reads every header under GUI,
access, core, discovery, drivers, operations and tools (or the headers named
on the command line) and prints, for each declaration outside namespace nk whose
name is not on the kept list,

    file:line: NAME is outside namespace nk

sorted by file and line. Exit status: 0 when there is none, 1 when there is
any, 2 when a header cannot be read or its blocks cannot be followed (so a
layout the check does not understand never passes silently). --time prints
the run time to standard error.

The blocks are followed after comments, literals and preprocessor lines are
blanked: `namespace nk {` (also `namespace nk::detail {`) opens a block the
check does not look into; extern "C" blocks are looked through as the scope
around them; class, enum and function bodies and brace initialisers are
skipped whole, whatever lines they span.

Reported, when declared outside namespace nk:
- a class, struct, union or enum with a body, and the names declared after
  its closing brace; the enumerators of an unnamed plain enum (they land in
  the enclosing scope);
- a function, declared or defined; a variable or constant;
- a `using X = ...` or `typedef` alias, a `using A::X` declaration, a
  namespace alias;
- a namespace of our own at global scope (`namespace detail {`): its name,
  once; what is inside it is not looked at;
- a `using namespace X` directive, as "using namespace X": it would pour X
  into every file that includes the header;
- a forward declaration `class X;` when some product file (header or source)
  defines a class X. A forward declaration of a class no product file
  defines names an outside library's class (wxWindow, curl's structs) and
  belongs where that library has it.
Never reported:
- macros, #include and other preprocessor lines; static_assert; a lone macro
  call (`IDENT(...);` with no type in front);
- what sits inside an anonymous namespace (helpers local to each file that
  includes the header) or inside the namespace of an outside library (std,
  boost, wx...: specialisations such as std::hash);
- explicit specialisations (`template <>`) and qualified names (`X::f`, a
  member defined out of its class, or `std::hash<...>`);
- operator functions and conversion functions: an operator is named by its
  operands and found by argument-dependent lookup in their namespace, so it
  is declared beside its operand type, wherever that type lives.
"""

import os
import re
import sys
import time

PRODUCT_DIRS = ("GUI", "access", "core", "discovery", "drivers", "operations", "tools")
HEADER_SUFFIXES = (".h", ".hpp")
SOURCE_SUFFIXES = (".cpp", ".cc")
# Namespaces of outside libraries: what we put in them are specialisations of
# their templates, never names of ours.
OUTSIDE_NAMESPACES = {"std", "boost", "wx", "fmt", "testing", "benchmark"}
OUR_NAMESPACE = "nk"

IDENT = r"[A-Za-z_]\w*"
CLASS_KEY_RE = re.compile(r"^(class|struct|union|enum(?:\s+(?:class|struct))?)\b")
DECL_SPECIFIERS = {
    "inline", "static", "extern", "constexpr", "const", "volatile", "thread_local", "mutable",
    "virtual", "explicit", "friend", "consteval", "constinit", "register", "typename",
}
TYPE_KEYWORDS = {
    "void", "bool", "char", "short", "int", "long", "float", "double", "signed", "unsigned", "auto",
    "wchar_t", "char8_t", "char16_t", "char32_t", "decltype",
}
CHAR_PREFIXES = {"L", "u", "U", "u8"}
# A macro call: an upper-case name and its arguments (balanced one level deep).
MACRO_CALL_RE = re.compile(r"[A-Z][A-Z0-9_]*\s*\((?:[^()]|\([^()]*\))*\)")
OPERATOR_RE = re.compile(r"\b(operator\s*)(\(\s*\)|\[\s*\]|->\*?|<=>|<<=|>>=|<<|>>|&&|\|\||\+\+|--|[-+*/%^&|~!=<>,]=?)")


class ParseError(Exception):
    pass


INTERESTING_RE = re.compile(r"//|/\*|[\"'#]")
RAW_STRING_RE = re.compile(r"R\"([^ ()\\\t\n]{0,16})\(")


def clean_source(src):
    """The text with comments, literals' contents and preprocessor lines blanked.

    Every character keeps its offset and every newline stays, so offsets in the
    result give the line numbers of the source. String literals keep their
    quotes; `"C"` and `"C++"` keep their contents for extern "C" blocks.
    """
    out = list(src)
    n = len(src)

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    i = 0
    while True:
        m = INTERESTING_RE.search(src, i)
        if not m:
            break
        i = m.start()
        c = src[i]
        if c == "#":
            if src[src.rfind("\n", 0, i) + 1 : i].strip():
                i += 1  # not the first thing on its line (stringizing inside a macro is blanked with it)
                continue
            # A directive, with its backslash continuations and the comments on it.
            j = i
            while j < n:
                if src.startswith("/*", j):
                    end = src.find("*/", j + 2)
                    j = n if end < 0 else end + 2
                    continue
                if src[j] == "\\" and j + 1 < n and src[j + 1] == "\n":
                    j += 2
                    continue
                if src[j] == "\n":
                    break
                j += 1
            blank(i, j)
            i = j
            continue
        if c == "/" and src[i + 1] == "/":
            j = src.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
            continue
        if c == "/":
            j = src.find("*/", i + 2)
            if j < 0:
                raise ParseError("unterminated comment")
            blank(i, j + 2)
            i = j + 2
            continue
        if c == '"':
            m = RAW_STRING_RE.match(src, i - 1) if i > 0 and src[i - 1] == "R" else None
            if m:
                end = src.find(")" + m.group(1) + '"', m.end())
                if end < 0:
                    raise ParseError("unterminated raw string")
                j = end + len(m.group(1)) + 2
                blank(i + 1, j - 1)
                i = j
                continue
            j = i + 1
            while j < n and src[j] != '"':
                if src[j] == "\\":
                    j += 1
                elif src[j] == "\n":
                    raise ParseError("unterminated string")
                j += 1
            if src[i + 1 : j] not in ("C", "C++"):
                blank(i + 1, j)
            i = j + 1
            continue
        # A character literal, or a digit separator (1'000).
        k = i
        while k > 0 and (src[k - 1].isalnum() or src[k - 1] == "_"):
            k -= 1
        word = src[k:i]
        if word and word not in CHAR_PREFIXES:
            i += 1  # digit separator
            continue
        j = i + 1
        while j < n and src[j] != "'":
            if src[j] == "\\":
                j += 1
            elif src[j] == "\n":
                raise ParseError("unterminated character literal")
            j += 1
        blank(i + 1, j)
        i = j + 1
    return "".join(out)


def match_close(text, i, open_c, close_c):
    """Offset of the bracket that closes the one at i (same kind only)."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] == open_c:
            depth += 1
        elif text[j] == close_c:
            depth -= 1
            if depth == 0:
                return j
    raise ParseError("'%s' at offset %d is never closed" % (open_c, i))


def skip_angles(s, i):
    """s[i] is '<': offset just past the matching '>' (parentheses respected)."""
    depth = 0
    j = i
    while j < len(s):
        c = s[j]
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
            if depth == 0:
                return j + 1
        elif c in "([{":
            j = match_close(s, j, c, {"(": ")", "[": "]", "{": "}"}[c])
        elif c == ";":
            break
        j += 1
    raise ParseError("template argument list is never closed")


class Decl:
    def __init__(self, name, offset, kind):
        self.name = name
        self.offset = offset  # in the statement
        self.kind = kind  # "name", "forward", "qualified", "using-namespace", "namespace"


def strip_prefixes(s, pos):
    """Skips blanks, attributes, template heads and extern "C" in front of a
    declaration. Returns (new offset, saw an explicit specialisation)."""
    specialisation = False
    while True:
        m = re.compile(r"\s+").match(s, pos)
        if m:
            pos = m.end()
            continue
        if s.startswith("[[", pos):
            pos = match_close(s, pos, "[", "]") + 1
            continue
        m = re.compile(r"(alignas|__attribute__|__declspec)\s*\(").match(s, pos)
        if m:
            pos = match_close(s, m.end() - 1, "(", ")") + 1
            continue
        m = re.compile(r'extern\s+"C(\+\+)?"').match(s, pos)
        if m:
            pos = m.end()
            continue
        m = MACRO_CALL_RE.match(s, pos)
        if m and s[m.end() :].strip():
            pos = m.end()  # a macro call without ';' in front of a declaration
            continue
        m = re.compile(r"template\s*<").match(s, pos)
        if m:
            end = skip_angles(s, m.end() - 1)
            if not s[m.end() : end - 1].strip():
                specialisation = True
            pos = end
            continue
        return pos, specialisation


def top_level_split(s, seps):
    """Offsets of the characters of `seps` at bracket depth 0 (parentheses,
    square brackets, braces and template angles)."""
    found = []
    j = 0
    while j < len(s):
        c = s[j]
        if c in seps:
            found.append(j)
        if c in "([{":
            j = match_close(s, j, c, {"(": ")", "[": "]", "{": "}"}[c]) + 1
            continue
        if c == "<" and re.search(r"(\w|>)\s*$", s[:j]) and not s[:j].rstrip().endswith("operator"):
            try:
                j = skip_angles(s, j)
                continue
            except ParseError:
                pass
        j += 1
    return found


def declarator_name(s, base):
    """The name a declarator introduces ('*p', 'kTable[3]', '(*cb)(int)',
    'x = 1'). Returns Decl or None."""
    eq = top_level_split(s, "={")
    head = s[: eq[0]] if eq else s
    m = re.search(r"\(\s*[*&]+\s*(" + IDENT + r")\s*\)", head)
    if m:
        return Decl(m.group(1), base + m.start(1), "name")
    head = head.rstrip()
    while head.endswith("]"):
        # Array bounds, as many as there are (`Table[kRows][kColumns]`).
        depth = 0
        for k in range(len(head) - 1, -1, -1):
            depth += {"]": 1, "[": -1}.get(head[k], 0)
            if depth == 0:
                break
        head = head[:k].rstrip()
    m = re.search(r"(" + IDENT + r"(?:\s*::\s*" + IDENT + r")*)\s*$", head)
    if not m:
        return None
    name = m.group(1)
    if "::" in name:
        return Decl(name, base + m.start(1), "qualified")
    return Decl(name, base + m.start(1), "name")


def analyse_statement(s, body_text):
    """Declarations of one top-level statement.

    `s` is the statement with the insides of its braces blanked (offsets kept);
    `body_text` the same statement with its braces' contents, for the
    enumerators of an unnamed enum.
    """
    s = s.rstrip()
    if s.endswith(";"):
        s = s[:-1]
    pos, specialisation = strip_prefixes(s, 0)
    rest = s[pos:]
    if not rest.strip():
        return []
    first = re.match(IDENT, rest)
    word = first.group(0) if first else ""
    if word in ("static_assert", "friend") or (word == "extern" and re.match(r"extern\s+template\b", rest)):
        return []
    if specialisation:
        return []
    if word == "using":
        m = re.match(r"using\s+namespace\s+(" + IDENT + r"(?:\s*::\s*" + IDENT + r")*)", rest)
        if m:
            return [Decl("using namespace " + re.sub(r"\s+", "", m.group(1)), pos, "using-namespace")]
        m = re.match(r"using\s+(" + IDENT + r")\s*(\[\[.*?\]\]\s*)?=", rest)
        if m:
            return [Decl(m.group(1), pos + m.start(1), "name")]
        m = re.match(r"using\s+(?:typename\s+)?[\w:\s]*::\s*(" + IDENT + r")\s*$", rest)
        if m:
            return [Decl(m.group(1), pos + m.start(1), "name")]
        return []
    if word == "namespace":
        m = re.match(r"namespace\s+(" + IDENT + r")\s*=", rest)
        if m:
            return [Decl(m.group(1), pos + m.start(1), "name")]
        return []
    if word == "typedef":
        inner = rest[len("typedef") :]
        base = pos + len("typedef")
        decls = []
        m = CLASS_KEY_RE.match(inner.lstrip())
        if m and "{" in inner:
            # typedef struct {...} Name;: the declarators follow the body.
            close = inner.rfind("}")
            base += close + 1
            inner = inner[close + 1 :]
        starts = [0] + [k + 1 for k in top_level_split(inner, ",")]
        ends = top_level_split(inner, ",") + [len(inner)]
        for a, b in zip(starts, ends):
            d = declarator_name(inner[a:b], base + a)
            if d and d.kind == "name":
                decls.append(d)
        return decls
    m = CLASS_KEY_RE.match(rest)
    if m:
        key = m.group(1)
        after = m.end()
        # Attributes and alignas between the key and the name.
        while True:
            mm = re.compile(r"\s*(\[\[|alignas\s*\()").match(rest, after)
            if not mm:
                break
            opener = rest.index(mm.group(1)[0], after)
            after = match_close(rest, opener, rest[opener], "]" if rest[opener] == "[" else ")") + 1
        mn = re.compile(r"\s*(" + IDENT + r"(?:\s*::\s*" + IDENT + r")*)").match(rest, after)
        name = mn.group(1) if mn and mn.group(1) not in ("final",) else None
        name_off = pos + mn.start(1) if name else None
        brace = top_level_split(rest, "{")
        decls = []
        if brace:
            if name:
                tail = rest[mn.end() : brace[0]].lstrip()
                if "::" in name or tail.startswith("<"):
                    pass  # a specialisation or a class of another scope
                else:
                    decls.append(Decl(name, name_off, "name"))
            elif key.startswith("enum"):
                close = match_close(body_text, pos + brace[0], "{", "}")
                inner = body_text[pos + brace[0] + 1 : close]
                base = pos + brace[0] + 1
                for a, b in zip([0] + [k + 1 for k in top_level_split(inner, ",")],
                                top_level_split(inner, ",") + [len(inner)]):
                    me = re.compile(r"\s*(" + IDENT + r")").match(inner, a)
                    if me and me.end() <= b:
                        decls.append(Decl(me.group(1), base + me.start(1), "name"))
            close = match_close(rest, brace[0], "{", "}")
            tail = rest[close + 1 :]
            if tail.strip():
                starts = [0] + [k + 1 for k in top_level_split(tail, ",")]
                ends = top_level_split(tail, ",") + [len(tail)]
                for a, b in zip(starts, ends):
                    d = declarator_name(tail[a:b], pos + close + 1 + a)
                    if d and d.kind == "name":
                        decls.append(d)
            return decls
        # No body: a forward declaration, an opaque enum, or a variable of an
        # elaborated type (struct tm t;).
        if name and re.match(r"\s*(:\s*[\w:\s]+)?\s*$", rest[mn.end() :]):
            if "::" in name:
                return []
            return [Decl(name, name_off, "forward")]
        if name:
            d = declarator_name(rest[mn.end() :], pos + mn.end())
            return [d] if d and d.kind == "name" else []
        return []
    # A function or a variable.
    rest = hide_operators(rest)
    parens = top_level_split(rest, "(")
    stops = top_level_split(rest, "={")
    if parens and (not stops or parens[0] < stops[0]):
        p = parens[0]
        inside = rest[p + 1 : match_close(rest, p, "(", ")")]
        if re.match(r"\s*(" + IDENT + r"\s*::\s*)*[*&]", inside):
            # A pointer to function (or to array): the name is inside.
            d = declarator_name(rest, pos)
            return [d] if d and d.kind == "name" else []
        before = rest[:p].rstrip()
        if re.search(r"\boperator\b|\boperator_+$", before):
            return []  # an operator, or a conversion function
        mf = re.search(r"(~?" + IDENT + r"(?:\s*::\s*~?" + IDENT + r")*)\s*$", before)
        if not mf:
            return []
        name = mf.group(1)
        if "::" in name:
            return []
        words = re.findall(IDENT, before[: mf.start(1)])
        if not [w for w in words if w not in DECL_SPECIFIERS] and not re.search(r"[*&>:]", before[: mf.start(1)]):
            return []  # IDENT(...); alone: a macro call
        if name in TYPE_KEYWORDS:
            return []
        return [Decl(name, pos + mf.start(1), "name")]
    decls = []
    starts = [0] + [k + 1 for k in top_level_split(rest, ",")]
    ends = top_level_split(rest, ",") + [len(rest)]
    for a, b in zip(starts, ends):
        d = declarator_name(rest[a:b], pos + a)
        if d and d.kind == "name" and d.name not in TYPE_KEYWORDS | DECL_SPECIFIERS:
            decls.append(d)
    return decls


def scan(text):
    """(declaration, offset) for every declaration outside namespace nk;
    `text` is the cleaned source."""
    flat = list(text)
    stack = []  # one per open block: "nk", "anon", "ours:NAME", "outside", "extern"
    results = []
    stmt_start = 0
    i = 0
    n = len(text)

    def inside_nk():
        return any(k == "nk" for k in stack)

    def skipped():
        return any(k in ("outside", "anon") or k.startswith("ours:") for k in stack)

    def finish(end):
        nonlocal stmt_start
        if not inside_nk() and not skipped():
            s = "".join(flat[stmt_start:end])
            body = text[stmt_start:end]
            for d in analyse_statement(s, body):
                results.append((d, stmt_start + d.offset))
        stmt_start = end + 1

    while i < n:
        c = text[i]
        if c == ";":
            finish(i + 1)
            i += 1
            continue
        if c == "(" or c == "[":
            i = match_close(text, i, c, ")" if c == "(" else "]") + 1
            continue
        if c == "}":
            if not stack:
                raise ParseError("'}' at offset %d closes nothing" % i)
            stack.pop()
            stmt_start = i + 1
            i += 1
            continue
        if c == "{":
            head = "".join(flat[stmt_start:i])
            hs = head.strip()
            m = re.fullmatch(r"(inline\s+)?namespace(\s+(" + IDENT + r"(?:\s*::\s*" + IDENT + r")*))?\s*(\[\[.*\]\])?", hs)
            if m:
                names = re.split(r"\s*::\s*", m.group(3)) if m.group(3) else []
                if not names:
                    kind = "anon"  # file-local helpers: the including file's scope
                elif names[0] == OUR_NAMESPACE:
                    kind = "nk"
                elif names[0] in OUTSIDE_NAMESPACES:
                    kind = "outside"
                else:
                    kind = "ours:" + names[0]
                    if not inside_nk() and not skipped():
                        off = head.index(names[0], head.index("namespace") + len("namespace"))
                        results.append((Decl(names[0], 0, "namespace"), stmt_start + off))
                # `namespace a::b {` closes with one brace.
                stack.append(kind)
                stmt_start = i + 1
                i += 1
                continue
            if re.fullmatch(r'extern\s+"C(\+\+)?"', hs):
                stack.append("extern")
                stmt_start = i + 1
                i += 1
                continue
            if is_member_initializer(head):
                # `Class::Class() : member_{...}`: a member's braces, not the body.
                i = match_close(text, i, "{", "}") + 1
                continue
            close = match_close(text, i, "{", "}")
            for k in range(i + 1, close):
                if flat[k] != "\n":
                    flat[k] = " "
            if is_function_body(head):
                finish(close + 1)
                i = close + 1
                continue
            i = close + 1
            continue
        i += 1
    if stack:
        raise ParseError("%d block(s) never closed" % len(stack))
    rest = "".join(flat[stmt_start:]).strip()
    if rest and not MACRO_CALL_RE.fullmatch(rest):
        raise ParseError("the last declaration has no ';'")
    return results


def is_member_initializer(head):
    """Whether a '{' after `head` braces a member's initial value inside a
    constructor's initializer list (rather than opening the body)."""
    if not re.search(r"\)\s*:(?!:)", head) or not re.search(r"[\w>]\s*$", head):
        return False
    pos, _ = strip_prefixes(head, 0)
    rest = head[pos:]
    return not CLASS_KEY_RE.match(rest) and is_function_body(head)


def hide_operators(s):
    """`operator==` and the like with the symbol blanked to underscores (same
    length), so that their '=', '<' and '(' are not taken for syntax."""
    return OPERATOR_RE.sub(lambda m: m.group(1) + "_" * len(m.group(2)), s)


def is_function_body(head):
    """Whether a '{' after `head` opens a function body (rather than a class,
    enum or initializer, which a ';' follows)."""
    pos, _ = strip_prefixes(head, 0)
    rest = hide_operators(head[pos:])
    if CLASS_KEY_RE.match(rest) or re.match(r"typedef\b", rest):
        return False
    parens = top_level_split(rest, "(")
    stops = top_level_split(rest, "=")
    return bool(parens) and not stops


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def read_kept_names(path):
    names = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                names.update(line.split())
    return names


def product_files(root, suffixes):
    found = []
    for d in PRODUCT_DIRS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, d)):
            dirnames.sort()
            for f in sorted(filenames):
                if f.endswith(suffixes):
                    found.append(os.path.join(dirpath, f))
    return found


def defined_classes(paths):
    """Names of the classes, structs, unions and enums the files define."""
    names = set()
    pattern = re.compile(r"\b(?:class|struct|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[[^\]]*\]\]\s*)?("
                         + IDENT + r")\s*(?:final\s*)?(?::[^;{]*)?\{")
    for p in paths:
        try:
            with open(p, encoding="utf-8") as f:
                text = clean_source(f.read())
        except (OSError, ParseError, UnicodeDecodeError):
            continue
        names.update(pattern.findall(text))
    return names


def main(argv):
    started = time.monotonic()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    kept_path = os.path.join(root, "scripts", "kept-names.txt")
    args = argv[1:]
    timing = False
    if args and args[0] == "--time":
        timing = True
        args = args[1:]
    if args and args[0] in ("-h", "--help"):
        print("usage: %s [--time] [header...]\n(default: every product header)" % argv[0])
        return 0
    try:
        kept = read_kept_names(kept_path)
    except OSError as e:
        print("%s: cannot read %s: %s" % (argv[0], kept_path, e), file=sys.stderr)
        return 2
    headers = args if args else product_files(root, HEADER_SUFFIXES)
    ours = defined_classes(product_files(root, HEADER_SUFFIXES + SOURCE_SUFFIXES) + list(args))
    problems = []
    broken = False
    for path in headers:
        shown = os.path.relpath(path, root) if not args else path
        try:
            with open(path, encoding="utf-8") as f:
                text = clean_source(f.read())
            found = scan(text)
        except (OSError, UnicodeDecodeError) as e:
            print("%s: cannot read: %s" % (shown, e), file=sys.stderr)
            broken = True
            continue
        except ParseError as e:
            print("%s: cannot follow the blocks: %s" % (shown, e), file=sys.stderr)
            broken = True
            continue
        for d, offset in found:
            if d.kind == "forward" and d.name not in ours:
                continue  # an outside library's class
            if d.kind != "using-namespace" and d.name in kept:
                continue
            problems.append((shown, line_of(text, offset), d.name))
    for shown, line, name in sorted(set(problems)):
        print("%s:%d: %s is outside namespace nk" % (shown, line, name))
    if timing:
        print("checked %d headers in %.2f s" % (len(headers), time.monotonic() - started), file=sys.stderr)
    if broken:
        return 2
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
