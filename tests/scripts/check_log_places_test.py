#!/usr/bin/env python3
"""scripts/check-log-places.py on small source trees: each case is one file
of the drivers folder and the problems the check must report for it (none
for the layouts it must read right)."""
import importlib.util
import os
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SPEC = importlib.util.spec_from_file_location("check_log_places", os.path.join(HERE, "../../scripts/check-log-places.py"))
check = importlib.util.module_from_spec(SPEC)
SPEC.loader.exec_module(check)

# (name, file text, expected "line: problem" texts)
CASES = [
    (
        "wrong place in a member function",
        """
        void Cam::Reboot()
        {
            NK_LOG("Cam::Login", "x");
        }
        """,
        ['4: place "Cam::Login" but the call is in Cam::Reboot'],
    ),
    (
        "constructor with braced members, destructor, lambda",
        """
        Cam::Cam(int a, int b) : a_{a}, b_(b), c_{}
        {
            auto f = [this] { NK_LOG("Cam::Cam", "in a lambda"); };
        }

        Cam::~Cam()
        {
            if (a_) {
                NK_LOG("Cam::Cam", "x");
            }
        }
        """,
        ['10: place "Cam::Cam" but the call is in Cam::~Cam'],
    ),
    (
        "template, namespaces, signature over lines, one-line function",
        """
        namespace nk {
        namespace {
        template <typename T, typename U = std::map<int, int>>
        void Box<T>::put(const std::function<int(const T&)>& take,
                         int count) const
        {
            NK_LOG("Box::put", "x");
        }
        int Free(int a) { NK_LOG("Free", "x"); return a; }
        int Other(int a) { NK_LOG("nk::Other", "x"); return a; }
        }  // namespace
        }  // namespace nk
        bool nk::Fits() { NK_LOG("Fits", "x"); return true; }
        """,
        ['11: place "nk::Other" but the call is in Other'],
    ),
    (
        "members defined in class bodies, operators, trailing return",
        """
        struct Outer {
            Outer() = default;
            class Inner : public Base {
            public:
                void f() { NK_LOG("Outer::Inner::f", "x"); }
                bool operator()(int) const
                {
                    NK_LOG("Outer::Inner::f", "x");
                    return true;
                }
            };
            int x_{0};
            auto get() -> int { NK_LOG("Outer::get", "x"); return x_; }
        };
        bool Outer::operator==(const Outer&) const { NK_LOG("Outer::operator==", "x"); return true; }
        """,
        ['9: place "Outer::Inner::f" but the call is in Outer::Inner::operator()'],
    ),
    (
        "comments and strings with braces, a place constant",
        """
        // void Wrong() {
        void Cam::Send()
        {
            /* } */ const char* const kWhere = "Cam::Send";
            NK_LOG(kWhere, "{ %s", "}");
        }
        void Cam::Stop()
        {
            const char* const kWhere = "Cam::Send";
            NK_LOG(kWhere, "x");
        }
        """,
        ['11: place "Cam::Send" but the call is in Cam::Stop'],
    ),
    (
        "a helper logging for its caller: the callers' places are checked",
        """
        bool Cam::ask(const char* where, int n)
        {
            NK_LOG(where, "%d", n);
            return true;
        }
        void Cam::pass(const char* where) { ask(where, 1); }
        void Cam::Login()
        {
            ask("Cam::Login", 1);
            pass("Cam::Logout");
            other.ask("Other::thing", 2);
        }
        void Log(const char* where, int line) { DebugPrintf("%s(#%d) x", where, line); }
        void Cam::Logout() { Log("Cam::Login", __LINE__); }
        """,
        [
            '11: place "Cam::Logout" but the call is in Cam::Login',
            '15: place "Cam::Login" but the call is in Cam::Logout',
        ],
    ),
    (
        "hand-written prefixes, places that cannot be read",
        """
        void Cam::Reboot(const std::string& name)
        {
            DebugPrintf("%s(#%d) x", "Cam::Reboot", __LINE__);
            DebugPrintf("%s", "no place: fine");
            NK_LOG(name.c_str(), "x");
        }
        auto kLate = [] { NK_LOG("kLate", "x"); };
        """,
        [
            '4: hand-written "%s(#%d) " prefix: NK_LOG writes it',
            "6: cannot tell the place name.c_str()",
            "8: place outside any function",
        ],
    ),
]


class CheckLogPlaces(unittest.TestCase):
    def test_cases(self):
        for name, text, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                os.makedirs(os.path.join(root, "drivers"))
                with open(os.path.join(root, "drivers", "case.cpp"), "w", encoding="utf-8") as f:
                    f.write(textwrap.dedent(text))
                found = [f"{line}: {problem}" for _, line, problem in check.Checker(root).run()]
                self.assertEqual(found, expected)


if __name__ == "__main__":
    sys.exit(unittest.main())
