#!/usr/bin/env python3
"""scripts/check-namespaces.py on small headers: each case is one header and
the names the check must report outside namespace nk (none for the layouts
it must leave alone), then the whole run's exit status and kept names."""
import contextlib
import importlib.util
import io
import os
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SPEC = importlib.util.spec_from_file_location("check_namespaces", os.path.join(HERE, "../../scripts/check-namespaces.py"))
check = importlib.util.module_from_spec(SPEC)
SPEC.loader.exec_module(check)

# (name, header text, expected names in order of appearance)
CASES = [
    (
        "names of ours at global scope",
        """
        #pragma once
        #include <string>
        class Camera { int a_ = 0; void Reboot(); };
        struct Reply;
        struct Reply { int code; };
        enum class Mode { kOff, kOn };
        enum { kFirst, kSecond };
        int Count(const std::string& s);
        extern const char* const kTitles[3];
        using Rows = std::vector<int>;
        typedef int Handle;
        namespace detail { int Hidden(); }
        using namespace std;
        """,
        ["Camera", "Reply", "Reply", "Mode", "kFirst", "kSecond", "Count", "kTitles", "Rows", "Handle", "detail",
         "using namespace std"],
    ),
    (
        "inside nk, nested nk, anonymous and outside namespaces",
        """
        namespace nk {
        class Camera {};
        int Count();
        namespace detail { int Hidden(); }
        }  // namespace nk
        namespace nk::net { struct Adapter {}; }
        namespace { int Local() { return 1; } }
        namespace std { template <> struct hash<nk::Camera> { size_t operator()(const nk::Camera&) const; }; }
        template <> inline int nk::Box<int>::Size() const { return 0; }
        bool operator==(const nk::Camera& a, const nk::Camera& b);
        static_assert(sizeof(int) == 4, "int");
        DECLARE_EVENT_TYPE(nkEVT_DONE, -1);
        #define NK_TWICE(x) ((x) * 2)
        """,
        [],
    ),
    (
        "bodies, initialisers and extern C are followed",
        """
        extern "C" {
        int c_entry(void);
        }
        inline int Twice(int x)
        {
            struct Inner { int y; };
            return x * 2;
        }
        const int kTable[] = {
            1, 2,
            3,
        };
        class Outside;
        const char* kText = "namespace nk { class Fake; }";  // namespace nk {
        """,
        # A forward declaration is judged by the run: reported only when a
        # product file defines that class.
        ["c_entry", "Twice", "kTable", "Outside", "kText"],
    ),
]


def found_names(header):
    text = check.clean_source(textwrap.dedent(header))
    return [d.name for d, _ in check.scan(text)]


class CheckNamespacesTest(unittest.TestCase):
    def test_cases(self):
        for name, header, expected in CASES:
            with self.subTest(name):
                self.assertEqual(found_names(header), expected)

    def test_blocks_that_do_not_close_are_an_error(self):
        for header in ("namespace nk {\nclass A {};\n", "class A { int b; \n", "}\n"):
            with self.subTest(header):
                with self.assertRaises(check.ParseError):
                    found_names(header)

    def test_run_reports_each_name_once_and_passes_kept_ones(self):
        # CHttpHelper is one of the system's own names (scripts/kept-names.txt).
        cases = [
            ("namespace nk {\nclass Fine {};\n}\nclass CHttpHelper;\n", 0, ""),
            ("class Fine {};\nint Planted();\n", 1, "x.h:1: Fine is outside namespace nk\nx.h:2: Planted is outside"),
            ("namespace nk {\nclass Broken {\n", 2, ""),
        ]
        for text, status, out_start in cases:
            with self.subTest(text), tempfile.TemporaryDirectory() as d:
                path = os.path.join(d, "x.h")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                out, err = io.StringIO(), io.StringIO()
                with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                    got = check.main(["check-namespaces.py", path])
                self.assertEqual(got, status, out.getvalue() + err.getvalue())
                self.assertTrue(out.getvalue().replace(d + os.sep, "").startswith(out_start), out.getvalue())

    def test_product_headers_pass(self):
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            got = check.main(["check-namespaces.py"])
        self.assertEqual(got, 0, out.getvalue() + err.getvalue())


if __name__ == "__main__":
    unittest.main()
