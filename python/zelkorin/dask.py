"""Files processed on a Dask cluster (dask.distributed).

process() applies a chain of operations to a folder or a list of picture
files, as ``zelkorin --into INTO FILE... -- OPERATION...`` does on one
machine, with each file read, processed and written by one of the
cluster's workers:

    >>> from distributed import Client
    >>> import zelkorin.dask
    >>> client = Client("tcp://scheduler:8786")
    >>> outcomes = zelkorin.dask.process("/shared/in", ["rotate=10,bilinear"],
    ...                                  into="/shared/out", client=client)
    >>> [o for o in outcomes if not o.ok]

The workers must see the files under the same names as the caller (a
shared file system) and have the zelkorin package installed. Every output
is written whole or not at all: it appears under its name only once all its
bytes are written, so a failed or interrupted file leaves nothing behind.
A file that fails is reported in its Outcome with the cause the command
line prints, and no other file is touched by it.
"""

import os
from collections import namedtuple

import numpy as _np

import zelkorin as _zelkorin

# The kinds of file read, by their extensions; a folder given is searched
# for these.
_READ_EXTENSIONS = (".pcx", ".bmp", ".png")

Outcome = namedtuple("Outcome", "input output error")
Outcome.__doc__ = """What became of one file.

input: the file read; output: the file written (or that would have been);
error: None when the file was written, else the cause, as the zelkorin
command prints it."""
Outcome.ok = property(lambda self: self.error is None)


def _inputs(files):
    if isinstance(files, (str, os.PathLike)) and os.path.isdir(files):
        folder = os.fspath(files)
        names = sorted(
            n for n in os.listdir(folder) if os.path.splitext(n)[1].lower() in _READ_EXTENSIONS
        )
        return [os.path.join(folder, n) for n in names]
    if isinstance(files, (str, os.PathLike)):
        return [os.fspath(files)]
    return [os.fspath(f) for f in files]


def _output_kind(path, format):
    """The extension written for an input: format's, else the input's own
    kind for BMP files and PNG for every other, as zelkorin --into does."""
    if format is not None:
        return "." + format
    try:
        with open(path, "rb") as f:
            head = f.read(2)
    except OSError:
        head = b""
    return ".bmp" if head == b"BM" else ".png"


def _output_name(into, path, extension):
    base = os.path.basename(path)
    stem, ext = os.path.splitext(base)
    if ext:
        base = stem
    return os.path.join(into, base + extension)


def _process_one(path, output, operations, threads):
    """One file on a worker: read, processed and written there."""
    if threads is not None:
        _zelkorin.set_threads(threads)
    try:
        _zelkorin.process_file(path, output, operations)
    except _zelkorin.Error as error:
        return Outcome(path, output, str(error))
    return Outcome(path, output, None)


def check_operations(operations):
    """Raises zelkorin.InvalidArgument for an OPERATION argument that no
    picture could take, before any file is begun."""
    _zelkorin.apply(_np.zeros((4, 4, 3), _np.uint8), list(operations))


def process(files, operations, into, client=None, format=None, threads=1):
    """Applies operations to every file on the cluster; one Outcome a file.

    files: a folder (its .pcx, .bmp and .png files), one file or a list of
    files. operations: OPERATION arguments as the zelkorin command spells
    them ("negative", "resize=50%,bilinear"). into: the folder the outputs
    are written to (made when it is missing), each named as the input with
    the extension of the kind written. client: a distributed.Client (the
    current one when None). format: "bmp" or "png" for every output; None
    writes BMP files as BMP and every other as PNG. threads: the threads
    each worker's operation may use (1 suits a cluster whose workers fill
    the cores; 0 is every core).

    Returns the Outcomes in the order of the files. Operations that cannot
    be used raise zelkorin.InvalidArgument before any file is begun.
    """
    from distributed import get_client

    if format not in (None, "bmp", "png"):
        raise _zelkorin.InvalidArgument("format needs bmp or png, not %r" % (format,))
    operations = [str(o) for o in operations]
    check_operations(operations)
    into = os.fspath(into)
    os.makedirs(into, exist_ok=True)
    if client is None:
        client = get_client()

    outcomes = []
    todo = []
    written_from = {}
    for path in _inputs(files):
        output = _output_name(into, path, _output_kind(path, format))
        if output in written_from:
            outcomes.append(
                Outcome(path, output, "%s is already the output of %s" % (output, written_from[output]))
            )
            continue
        written_from[output] = path
        outcomes.append(None)
        todo.append((len(outcomes) - 1, path, output))

    futures = [
        client.submit(_process_one, path, output, operations, threads, pure=False)
        for _, path, output in todo
    ]
    for (at, path, output), future in zip(todo, futures):
        try:
            outcomes[at] = future.result()
        except Exception as error:  # the worker itself was lost
            outcomes[at] = Outcome(path, output, "the worker failed: %s" % (error,))
    return outcomes
