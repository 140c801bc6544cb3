"""The Zelkorin image operations on numpy arrays.

A picture is a numpy array of uint8: H x W for one channel, H x W x 3 for
red, green and blue (in that order), rows from the top. Every operation
takes such an array and gives a new one; the one given is never changed.

Pictures read from files are Pictures: numpy arrays that also carry the
palette of an 8-bit palette picture (``palette``, 256 x 3 bytes, or None)
and whether its bytes are gray levels (``gray``). Given a Picture, an
operation gives a Picture, so that a palette picture keeps its colours and
a chain of operations gives exactly the bytes the zelkorin command gives:

    >>> import zelkorin
    >>> picture = zelkorin.read("repulo.pcx")
    >>> turned = zelkorin.rotate(picture, angle=10, bilinear=True)
    >>> zelkorin.write("turned.png", turned)

The operations are named as the zelkorin command names them (quarter-turn
as quarter_turn), with its values as keyword arguments. Failures raise
zelkorin.Error (InvalidArgument, OutOfMemory, ReadError, WriteError) with
the cause the command prints. The interpreter's lock is let go while an
operation works, so threads may work on separate pictures at once; one
operation at a time runs in the library, itself spread over every core
(set_threads; with set_threads(1) the copies in and out of the library's
memory run beside the other threads' work). zelkorin.dask spreads files
over a Dask cluster.
"""

import numpy as _np

from . import _zelkorin
from ._zelkorin import (
    Error,
    InvalidArgument,
    OutOfMemory,
    ReadError,
    WriteError,
    apply,
    brightness,
    contrast,
    convolve,
    grayscale,
    median,
    memory,
    mirror,
    negative,
    process_file,
    quarter_turn,
    read,
    resize,
    rotate,
    set_memory,
    set_threads,
    threads,
    turn,
    write,
)

__version__ = _zelkorin.__version__


class Picture(_np.ndarray):
    """A picture as a numpy array, with its palette and gray flag.

    palette: for a one-channel palette picture, its 256 colours as a
    256 x 3 array of red, green and blue; None for gray and three-channel
    pictures (a gray picture read from a file may have one too).
    gray: whether a one-channel picture's bytes are gray levels rather than
    indices into its palette.
    """

    palette = None
    gray = True

    def __new__(cls, array, palette=None, gray=None):
        picture = _np.asarray(array, dtype=_np.uint8).view(cls)
        if palette is not None:
            palette = _np.ascontiguousarray(palette, dtype=_np.uint8).reshape(256, 3)
        picture.palette = palette
        if picture.ndim == 3:
            gray = False
        elif gray is None:
            gray = palette is None or bool((palette == palette[:, :1]).all())
        picture.gray = bool(gray)
        return picture

    def __array_finalize__(self, obj):
        if obj is not None:
            self.palette = getattr(obj, "palette", None)
            self.gray = getattr(obj, "gray", True)


_zelkorin._set_picture_type(Picture)

__all__ = [
    "Error",
    "InvalidArgument",
    "OutOfMemory",
    "Picture",
    "ReadError",
    "WriteError",
    "apply",
    "brightness",
    "contrast",
    "convolve",
    "grayscale",
    "median",
    "memory",
    "mirror",
    "negative",
    "process_file",
    "quarter_turn",
    "read",
    "resize",
    "rotate",
    "set_memory",
    "set_threads",
    "threads",
    "turn",
    "write",
]
