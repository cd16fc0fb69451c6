# Imports the extension from the directory given as argument and exercises the module frame.
import sys

import velra

assert velra.__file__.startswith(sys.argv[1]), velra.__file__
assert velra.version() == "0.3.1"
assert velra.__all__[-1] == "VelraError"
try:
    velra.check("x", None)
except TypeError as e:
    assert "path" in str(e)
else:
    raise AssertionError("no TypeError")
try:
    velra.dialektos("x", dir=".", sources={})
except velra.VelraError as e:
    assert e.args == ("dir and sources are mutually exclusive",)
print("ok", sys.version.split()[0])
