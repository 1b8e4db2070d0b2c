#!/usr/bin/env python3
"""scripts/layers over a small made-up tree: one source file per case."""
import contextlib
import importlib.machinery
import importlib.util
import io
import os
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "layers")
loader = importlib.machinery.SourceFileLoader("layers", CHECKER)
layers = importlib.util.module_from_spec(importlib.util.spec_from_loader("layers", loader))
loader.exec_module(layers)

HEADERS = ["app/light.h", "decode/SPIGraphic.h", "plugin/SPI.h", "platform/rtl/Text.h",
           "platform/kernel/Library.h", "platform/ui/Form.h", "platform/qt/QtBackend.h",
           "plugins/common/PluginFormat.h", "sdk/spi.h", "tools/Host.h"]

# (source file, include, the fault's text or None when the include is allowed)
CASES = [
    ("platform/rtl/Stream.cpp", '"app/light.h"',
     'platform/rtl/Stream.cpp:1: includes "app/light.h" from app/, but platform/rtl/ may include only platform/rtl/, sdk/'),
    ("platform/rtl/Stream.cpp", '"../../app/light.h"', 'includes "../../app/light.h" from app/'),
    ("platform/rtl/Stream.cpp", '"Text.h"', None),
    ("platform/rtl/Stream.cpp", "<spi.h>", None),
    ("platform/rtl/Stream.cpp", '"platform/kernel/Library.h"', "from platform/kernel/"),
    ("platform/kernel/Files.cpp", '"platform/rtl/Text.h"', None),
    ("platform/ui/Form.cpp", "<QWidget>", "Qt is included only by platform/qt/ and the program entry"),
    ("platform/qt/QtKeys.cpp", "<QWidget>", None),
    ("platform/qt/QtKeys.cpp", '"platform/ui/Form.h"', None),
    ("plugin/SPIs.cpp", '"decode/SPIGraphic.h"', "from decode/, but plugin/ may include only"),
    ("plugin/SPIs.cpp", '"platform/ui/Form.h"', "from platform/ui/"),
    ("decode/SPIBitmap.cpp", '"plugin/SPI.h"', None),
    ("decode/SPIBitmap.cpp", '"app/light.h"', "from app/"),
    ("app/light.cpp", '"platform/qt/QtBackend.h"', "from platform/qt/"),
    ("app/main.cpp", '"platform/qt/QtBackend.h"', None),
    ("app/main.cpp", "<QApplication>", None),
    ("tools/Main.cpp", '"decode/SPIGraphic.h"', None),
    ("tools/Main.cpp", '"app/light.h"', "from app/"),
    ("sdk/localmem.c", '"platform/rtl/Text.h"', "but sdk/ may include only sdk/"),
    ("plugins/ifjpeg/ifjpeg.cpp", "<jpeglib.h>", None),
    ("plugins/ifjpeg/ifjpeg.cpp", "<cstdio>", None),
    ("plugins/ifjpeg/ifjpeg.cpp", '"plugins/common/PluginFormat.h"', None),
    ("plugins/ifjpeg/ifjpeg.cpp", "<spi.h>", None),
    ("plugins/ifjpeg/ifjpeg.cpp", "<png.h>", "its codec (jpeglib.h"),
    ("plugins/ifjpeg/ifjpeg.cpp", "<dlfcn.h>", "a plug-in includes only sdk/"),
    ("plugins/ifjpeg/ifjpeg.cpp", '"platform/kernel/Library.h"', "from platform/kernel/, but plugins/ifjpeg/ may include only"),
    ("plugins/ifwebp/ifwebp.cpp", "<webp/demux.h>", None),
    ("plugins/ifnew/ifnew.cpp", "<new_codec.h>", "plugins/ifnew/ has no codec library listed"),
    ("plugins/common/DibBlocks.cpp", '"platform/rtl/Text.h"', "from platform/rtl/"),
    ("platform/extra/Thing.cpp", "<cstdio>", "platform/extra/ is not a known layer"),
]


class Layers(unittest.TestCase):
    def test_cases(self):
        for source, include, fault in CASES:
            with self.subTest(source=source, include=include), tempfile.TemporaryDirectory() as root:
                for header in HEADERS:
                    os.makedirs(os.path.join(root, os.path.dirname(header)), exist_ok=True)
                    open(os.path.join(root, header), "w").close()
                os.makedirs(os.path.join(root, os.path.dirname(source)), exist_ok=True)
                with open(os.path.join(root, source), "w") as text:
                    text.write(f"#include {include}\n")
                output = io.StringIO()
                with contextlib.redirect_stdout(output):
                    code = layers.main([root])
                if fault is None:
                    self.assertEqual((code, output.getvalue()), (0, ""))
                else:
                    self.assertEqual(code, 1, output.getvalue())
                    self.assertIn(fault, output.getvalue())
                    self.assertIn(source, output.getvalue())


if __name__ == "__main__":
    unittest.main()
