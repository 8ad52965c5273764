"""Tests of scripts/check_layering.py on small made-up trees."""
import importlib.util
import os
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "check_layering.py")
found = importlib.util.spec_from_file_location("check_layering", SCRIPT)
check_layering = importlib.util.module_from_spec(found)
found.loader.exec_module(check_layering)


class LayeringTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.src = os.path.join(self.tmp.name, "common", "src")

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, relative, text):
        path = os.path.join(self.src, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            out.write(text)
        return path

    def modules(self, low_includes, high_includes, low_deps=()):
        low_h = self.write("low/a.h", "")
        low_cpp = self.write("low/a.cpp", low_includes)
        high_h = self.write("high/b.h", "")
        high_cpp = self.write("high/b.cpp", high_includes)
        return {
            "low": ([low_h, low_cpp], list(low_deps)),
            "high": ([high_h, high_cpp], ["low"]),
        }

    def test_cases(self):
        cases = [
            ("downward include", '#include "low/a.h"\n', '#include "low/a.h"\n', 0),
            ("own header", '#include "low/a.h"\n', '#include "high/b.h"\n', 0),
            ("upward include", '#include "high/b.h"\n', "", 1),
            ("system header", "#include <vector>\n", "", 0),
            ("unknown header", '#include "other/c.h"\n', "", 0),
            ("testing header", '#include "other/cTesting.h"\n', "", 1),
            ("testing header of a lower library", "",
             '#include "low/a_testing.h"\n', 1),
        ]
        for name, low, high, expected in cases:
            with self.subTest(name):
                errors = check_layering.layering_errors(self.modules(low, high))
                self.assertEqual(len(errors), expected, errors)

    def test_names_the_offending_include(self):
        errors = check_layering.layering_errors(
            self.modules('#include "high/b.h"\n', ""))
        self.assertIn("low includes high/b.h of high", errors[0])

    def test_a_testing_header_is_included_only_where_it_is_defined(self):
        own = self.write("low/aTesting.cpp", '#include "low/aTesting.h"\n')
        tested = self.write("low/a.cpp", '#include "low/aTesting.h"\n')
        other = self.write("low/b.cpp", '#include "low/aTesting.h"\n')
        errors = check_layering.layering_errors(
            {"low": ([own, tested, other], [])})
        self.assertEqual(len(errors), 1, errors)
        self.assertIn("b.cpp: low includes the testing header low/aTesting.h",
                      errors[0])

    def test_cycles(self):
        self.assertIsNone(check_layering.find_cycle({"a": {"b"}, "b": set()}))
        self.assertEqual(check_layering.find_cycle({"a": {"b"}, "b": {"a"}}),
                         ["a", "b", "a"])
        self.assertEqual(
            check_layering.find_cycle({"a": {"b"}, "b": {"c"}, "c": {"b"}}),
            ["b", "c", "b"])


if __name__ == "__main__":
    unittest.main()
