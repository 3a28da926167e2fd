#!/usr/bin/env python3
"""Tests of scripts/check-layers on small trees made by the test."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-layers")
COMPILER = shutil.which("g++") or shutil.which("c++")


class LayerCheck(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="zr_layers_")
        self.addCleanup(shutil.rmtree, self.root)
        self.write("platform/win/wintypes.h", "#pragma once\ntypedef unsigned int DWORD;\n")
        self.write("basekit/system/tracelog.h", '#pragma once\n#include "platform/win/wintypes.h"\n')
        self.write("pulsehost/engine/process/engine.h", '#pragma once\n#include "basekit/system/tracelog.h"\n')
        self.write("axislink/client/core/client.cpp", '#include "basekit/system/tracelog.h"\n')
        self.write("basekit/persist/csv.h", '#pragma once\n#include "basekit/system/tracelog.h"\n')

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)

    def run_check(self, *extra):
        r = subprocess.run([sys.executable, CHECK, "--root", self.root, *extra], capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr

    def assert_each_climbs(self, cases):
        """Each (path, text, message): the file alone added to the tree fails the check, named with message."""
        for path, text, message in cases:
            with self.subTest(path=path):
                self.write(path, text)
                code, out = self.run_check("--no-compile")
                self.assertEqual(code, 1, out)
                self.assertIn(f"{os.path.normpath(path)}:1: includes", out)
                self.assertIn(message, out)
                os.unlink(os.path.join(self.root, path))

    def test_includes_of_own_and_lower_layers_pass(self):
        code, out = self.run_check("--no-compile")
        self.assertEqual(code, 0, out)

    def test_an_include_that_climbs_a_layer_fails_and_is_named(self):
        cases = [
            ("basekit/threads/lock.h", '#include "pulsehost/engine/process/engine.h"\n', "layer basekit-threads may not use layer engine"),
            ("platform/win/msgbox.cpp", '#include "basekit/system/tracelog.h"\n', "layer platform may not use layer basekit-system"),
            # Inside ZR_BaseKit: the serializers sit below the sheets and CSV files.
            ("basekit/serialize/table.cpp", '#include "basekit/persist/csv.h"\n', "layer basekit-serialize may not use layer basekit-persist"),
            # The five core folders are layers of their own: buffers -> containers -> threads -> system -> serialize.
            ("basekit/containers/log.h", '#include "basekit/system/tracelog.h"\n', "layer basekit-containers may not use layer basekit-system"),
            # Siblings: the client and the engine are both above the math pack, neither below the other.
            ("axislink/client/core/records.h", '#include "pulsehost/engine/process/engine.h"\n', "layer client may not use layer engine"),
        ]
        self.assert_each_climbs(cases)

    def test_a_file_on_a_lower_line_than_its_folder_belongs_to_that_line(self):
        # The lock primitives of basekit/threads sit below the buffers, the hash
        # store of basekit/serialize below the containers; their folders' other
        # files stay above.
        self.write("basekit/locks/mycriticalsection.h", "#pragma once\n")
        self.write("basekit/threads/parfor.h", '#pragma once\n#include "basekit/locks/mycriticalsection.h"\n')
        self.write("basekit/hashstore/hashopt.h", '#pragma once\n#include "basekit/locks/mycriticalsection.h"\n')
        self.write("basekit/serialize/flatpack.h", '#pragma once\n#include "basekit/hashstore/hashopt.h"\n')
        self.write("basekit/buffers/fifo.h", '#pragma once\n#include "basekit/locks/mycriticalsection.h"\n')
        self.write("basekit/containers/bytekeymap.cpp", '#include "basekit/hashstore/hashopt.h"\n')
        code, out = self.run_check("--no-compile")
        self.assertEqual(code, 0, out)
        cases = [
            ("basekit/buffers/fifo.cpp", '#include "basekit/threads/parfor.h"\n', "layer basekit-buffers may not use layer basekit-threads"),
            ("basekit/containers/pack.cpp", '#include "basekit/serialize/flatpack.h"\n', "layer basekit-containers may not use layer basekit-serialize"),
            ("basekit/locks/mycriticalsection.cpp", '#include "basekit/buffers/fifo.h"\n', "layer basekit-locks may not use layer basekit-buffers"),
            ("basekit/hashstore/hashopt.cpp", '#include "basekit/system/tracelog.h"\n', "layer basekit-hashstore may not use layer basekit-system"),
        ]
        self.assert_each_climbs(cases)

    def test_an_include_beside_the_file_is_resolved_from_its_folder(self):
        self.write("mathpack/slot.h", "#pragma once\n")
        self.write("planning/core/rt.cpp", '#include "../../mathpack/slot.h"\n')
        code, out = self.run_check("--no-compile")
        self.assertEqual(code, 1, out)
        self.assertIn("layer planning may not use layer mathpack", out)

    def test_a_new_basekit_folder_may_use_every_other_basekit_folder(self):
        # A folder the table does not name yet falls under its parent's line.
        self.write("basekit/ftl/mapping.cpp", '#include "basekit/persist/csv.h"\n')
        code, out = self.run_check("--no-compile")
        self.assertEqual(code, 0, out)
        self.write("basekit/persist/uses_ftl.cpp", '#include "basekit/ftl/mapping.cpp"\n')
        code, out = self.run_check("--no-compile")
        self.assertEqual(code, 1, out)
        self.assertIn("layer basekit-persist may not use layer basekit", out)

    def test_tests_and_test_helpers_sit_above_every_layer(self):
        self.write("basekit/system/tracelog_test.cpp", '#include "axislink/client/core/client.cpp"\n')
        self.write("basekit/system/fake_testhelper.h", '#include "pulsehost/engine/process/engine.h"\n')
        code, out = self.run_check("--no-compile")
        self.assertEqual(code, 0, out)

    def test_folders_outside_the_table_and_system_headers_are_not_checked(self):
        self.write("tools/gen.cpp", '#include "pulsehost/engine/process/engine.h"\n#include <vector>\n')
        self.write("basekit/system/files.cpp", '#include "gtest/gtest.h"\n#include <vector>\n')
        code, out = self.run_check("--no-compile")
        self.assertEqual(code, 0, out)

    @unittest.skipIf(COMPILER is None, "no C++ compiler")
    def test_a_header_that_does_not_compile_alone_fails(self):
        # The header uses std::string without including <string>.
        self.write("basekit/system/names.h", "#pragma once\ninline std::string Name() { return {}; }\n")
        self.write("basekit/system/names.cpp", '#include <string>\n#include "basekit/system/names.h"\n')
        build = os.path.join(self.root, "build")
        os.makedirs(build)
        with open(os.path.join(build, "compile_commands.json"), "w") as f:
            json.dump([{"directory": build, "file": os.path.join(self.root, "basekit/system/names.cpp"),
                        "command": f"{COMPILER} -std=c++20 -I{self.root} -c "
                                   f"{os.path.join(self.root, 'basekit/system/names.cpp')} -o names.o"}], f)
        code, out = self.run_check()
        self.assertEqual(code, 1, out)
        self.assertIn("basekit/system/names.h: does not compile alone", out)
        self.write("basekit/system/names.h", "#pragma once\n#include <string>\ninline std::string Name() { return {}; }\n")
        code, out = self.run_check()
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
