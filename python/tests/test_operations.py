"""The operations on numpy arrays give the zelkorin command's bytes."""

import os
import threading
import time

import numpy as np
import pytest

import zelkorin
from conftest import run_zelkorin

# Each OPERATION argument of the command beside the same call in Python.
OPERATIONS = [
    ("negative", lambda p: zelkorin.negative(p)),
    ("grayscale", lambda p: zelkorin.grayscale(p)),
    ("brightness=-40", lambda p: zelkorin.brightness(p, amount=-40)),
    ("contrast=60", lambda p: zelkorin.contrast(p, amount=60)),
    ("contrast=-300", lambda p: zelkorin.contrast(p, amount=-300)),
    ("mirror=0", lambda p: zelkorin.mirror(p, axis=0)),
    ("mirror=1", lambda p: zelkorin.mirror(p, axis=1)),
    ("mirror=ud", lambda p: zelkorin.mirror(p, axis="ud")),
    ("quarter-turn=3", lambda p: zelkorin.quarter_turn(p, type=3)),
    ("quarter-turn=5", lambda p: zelkorin.quarter_turn(p, type=5)),
    ("quarter-turn=2", lambda p: zelkorin.quarter_turn(p, type=2)),
    ("turn=270", lambda p: zelkorin.turn(p, degrees=270)),
    ("rotate=10", lambda p: zelkorin.rotate(p, angle=10)),
    ("rotate=-33,bilinear", lambda p: zelkorin.rotate(p, angle=-33, bilinear=True)),
    ("resize=700,0,keep,bilinear", lambda p: zelkorin.resize(p, 700, 0, keep=True, bilinear=True)),
    ("resize=61,45", lambda p: zelkorin.resize(p, width=61, height=45)),
    ("convolve=gauss,16,0", lambda p: zelkorin.convolve(p, "gauss", divisor=16, offset=0)),
    ("convolve=emboss,1,128", lambda p: zelkorin.convolve(p, kernel="emboss", divisor=1, offset=128)),
    ("convolve=ring,-16,0", lambda p: zelkorin.convolve(p, "ring", -16, 0)),
    ("median", lambda p: zelkorin.median(p)),
]

INPUTS = ["rgb.pcx", "palette.pcx", "gray.bmp", "odd.bmp", "gray-odd.png", "palette.png"]


def command_output(scratch, source, operations, kind):
    out = os.path.join(scratch, "command" + kind)
    status, errors = run_zelkorin(source, out, *operations)
    assert status == 0, errors
    with open(out, "rb") as f:
        return f.read()


def library_output(scratch, picture, kind):
    out = os.path.join(scratch, "library" + kind)
    zelkorin.write(out, picture)
    with open(out, "rb") as f:
        return f.read()


@pytest.mark.parametrize("argument,call", OPERATIONS, ids=[a for a, _ in OPERATIONS])
@pytest.mark.parametrize("name", INPUTS)
def test_each_operation_gives_the_command_lines_bytes(pictures, scratch, name, argument, call):
    source = pictures[name]
    picture = zelkorin.read(source)
    result = call(picture)
    for kind in (".bmp", ".png"):
        assert library_output(scratch, result, kind) == command_output(
            scratch, source, [argument], kind
        ), kind
    # A plain array of a gray or three-channel picture, without the
    # Picture's palette, gives the same pixels.
    if picture.ndim == 3 or picture.gray:
        plain = call(np.array(picture))
        assert type(plain) is np.ndarray
        assert np.array_equal(plain, result)


def test_a_chain_gives_the_command_lines_bytes(pictures, scratch):
    chain = ["rotate=10,bilinear", "convolve=sharpen,1,0", "resize=50%,bilinear", "negative"]
    for name in INPUTS:
        source = pictures[name]
        expected = command_output(scratch, source, chain, ".bmp")
        assert library_output(scratch, zelkorin.apply(zelkorin.read(source), chain), ".bmp") == expected
        out = os.path.join(scratch, "processed.bmp")
        zelkorin.process_file(source, out, chain)
        with open(out, "rb") as f:
            assert f.read() == expected


def test_pixels_are_red_green_blue_from_the_top(scratch):
    import cv2

    picture = np.zeros((5, 7, 3), np.uint8)
    picture[0, 0] = (200, 100, 50)  # top left: red 200, green 100, blue 50
    picture[4, 6] = (1, 2, 3)
    for kind in (".bmp", ".png"):
        path = os.path.join(scratch, "picture" + kind)
        zelkorin.write(path, picture)
        assert np.array_equal(zelkorin.read(path), picture)
        # cv2 reads blue, green, red.
        assert np.array_equal(cv2.imread(path, cv2.IMREAD_COLOR)[..., ::-1], picture)


def test_palette_pictures_keep_their_colours(pictures):
    picture = zelkorin.read(pictures["palette.pcx"])
    assert picture.ndim == 2 and not picture.gray
    assert picture.palette.shape == (256, 3)
    negative = zelkorin.negative(picture)
    # A palette picture's negative changes its colours, not its indices.
    assert np.array_equal(np.asarray(negative), np.asarray(picture))
    assert np.array_equal(negative.palette, 255 - picture.palette)
    # A Picture made by the caller takes the same way.
    made = zelkorin.Picture(np.asarray(picture), palette=picture.palette)
    assert not made.gray
    assert np.array_equal(zelkorin.negative(made).palette, negative.palette)


@pytest.mark.parametrize(
    "layout",
    [
        lambda a: a[::2, ::3],  # pixels not packed
        lambda a: a[::-1],  # rows upside down
        lambda a: np.asfortranarray(a),
        lambda a: a[10:50, 20:90],  # rows further apart than their width
    ],
    ids=["strided", "upside-down", "fortran", "cropped"],
)
def test_any_layout_of_the_array_gives_the_same_bytes(pictures, layout):
    picture = np.array(zelkorin.read(pictures["rgb.pcx"]))
    for array in (picture, picture[..., 1]):
        given = layout(array)
        assert np.array_equal(zelkorin.rotate(given, 7, True), zelkorin.rotate(np.ascontiguousarray(given), 7, True))
    # H x W x 1 is one channel.
    gray = np.ascontiguousarray(picture[..., 0])
    assert np.array_equal(zelkorin.median(gray[..., None]), zelkorin.median(gray))


def test_the_array_given_is_not_changed(pictures):
    picture = zelkorin.read(pictures["rgb.pcx"])
    before = picture.copy()
    for _, call in OPERATIONS:
        call(picture)
    assert np.array_equal(picture, before)


@pytest.mark.parametrize(
    "call,cause",
    [
        (lambda a: zelkorin.negative(a.astype(np.float32)), "uint8"),
        (lambda a: zelkorin.negative(a[..., :2]), "H x W or H x W x 3"),
        (lambda a: zelkorin.negative(np.zeros((0, 5), np.uint8)), "1 to 32767 pixels"),
        (lambda a: zelkorin.negative("not a picture"), "numpy array"),
        (lambda a: zelkorin.mirror(a, axis=2), "mirror=AXIS"),
        (lambda a: zelkorin.mirror(a, axis="up"), "mirror=AXIS"),
        (lambda a: zelkorin.turn(a, degrees=45), "turn=DEGREES"),
        (lambda a: zelkorin.quarter_turn(a, type=7), "quarter-turn=TYPE"),
        (lambda a: zelkorin.brightness(a, amount=40000), "brightness=AMOUNT"),
        (lambda a: zelkorin.resize(a, -1, 10), "resize=W,H"),
        (lambda a: zelkorin.resize(a, 0, 10), "resize: no picture of that size"),
        (lambda a: zelkorin.convolve(a, "blur", 1, 0), "kernel"),
        (lambda a: zelkorin.convolve(a, "gauss", 0, 0), "divisor must not be 0"),
        (lambda a: zelkorin.apply(a, ["negative=1"]), "negative takes no values"),
        (lambda a: zelkorin.apply(a, ["sharpen"]), "unknown operation: sharpen"),
        (lambda a: zelkorin.set_threads(2000), "1 to 1024"),
    ],
)
def test_arguments_that_cannot_be_used_raise_with_their_cause(call, cause):
    with pytest.raises(zelkorin.InvalidArgument, match=cause) as raised:
        call(np.zeros((8, 8, 3), np.uint8))
    assert isinstance(raised.value, ValueError)


def test_what_a_file_loses_on_reading_is_a_warning(scratch):
    import cv2

    path = os.path.join(scratch, "alpha.png")
    cv2.imwrite(path, np.full((4, 5, 4), 200, np.uint8))
    status, errors = run_zelkorin(path, os.path.join(scratch, "out.png"))
    assert status == 0 and "warning" in errors
    with pytest.warns(UserWarning) as said:
        picture = zelkorin.read(path)
    assert picture.shape == (4, 5, 3)
    # The command's warning line says the same after the file's name.
    warning = str(said[0].message)
    assert warning.startswith(path + ": ")
    assert "zelkorin: %s: warning: %s" % (path, warning[len(path) + 2 :]) in errors
    os.remove(os.path.join(scratch, "out.png"))
    os.remove(path)


def test_file_errors_carry_the_command_lines_cause(pictures, scratch):
    empty = os.path.join(scratch, "empty.pcx")
    open(empty, "wb").close()
    short = os.path.join(scratch, "short.bmp")
    with open(pictures["odd.bmp"], "rb") as f, open(short, "wb") as cut:
        cut.write(f.read(300))
    missing = os.path.join(scratch, "missing.png")
    for source in (empty, short, missing):
        status, errors = run_zelkorin(source, os.path.join(scratch, "out.png"))
        assert status == 1
        with pytest.raises(zelkorin.ReadError) as raised:
            zelkorin.read(source)
        assert "zelkorin: " + str(raised.value) == errors.strip()
        assert isinstance(raised.value, OSError)
    # A folder that is not there: nothing is written, and the cause says why.
    out = os.path.join(scratch, "no-such-folder", "out.png")
    with pytest.raises(zelkorin.WriteError, match="cannot be written"):
        zelkorin.write(out, zelkorin.read(pictures["rgb.pcx"]))
    with pytest.raises(zelkorin.InvalidArgument, match=r"\.bmp or \.png"):
        zelkorin.write(os.path.join(scratch, "out.pcx"), zelkorin.read(pictures["rgb.pcx"]))
    assert sorted(os.listdir(scratch)) == ["empty.pcx", "short.bmp"]


def test_a_picture_beyond_the_memory_is_out_of_memory(pictures, scratch):
    import subprocess
    import sys

    # A fresh interpreter with 1 MB of picture memory: the command's message.
    env = dict(os.environ, W16_MEMORY="1")
    code = (
        "import zelkorin, sys\n"
        "try:\n"
        "    zelkorin.process_file(sys.argv[1], sys.argv[2], ['resize=1000,1000'])\n"
        "except zelkorin.OutOfMemory as e:\n"
        "    print(e)\n"
    )
    out = os.path.join(scratch, "big.png")
    done = subprocess.run([sys.executable, "-c", code, pictures["rgb.pcx"], out],
                          capture_output=True, text=True, env=env, timeout=120)
    status, errors = run_zelkorin(pictures["rgb.pcx"], out, "resize=1000,1000", env=env)
    assert status == 1
    assert done.stdout.strip() != ""
    assert "zelkorin: " + done.stdout.strip() == errors.strip()
    assert os.listdir(scratch) == []


def test_the_picture_memory_can_be_set():
    picture = np.zeros((1000, 1000, 3), np.uint8)
    before = zelkorin.memory()
    zelkorin.set_memory(2)
    try:
        assert zelkorin.memory() == 2
        with pytest.raises(zelkorin.OutOfMemory, match="does not fit in the 2 MB"):
            zelkorin.negative(picture)
    finally:
        zelkorin.set_memory(before)
    assert zelkorin.negative(picture).shape == picture.shape
    for wrong in (0, before + 1):
        with pytest.raises(zelkorin.InvalidArgument, match="from 1 to %d" % before):
            zelkorin.set_memory(wrong)


def test_the_interpreters_lock_is_let_go_while_an_operation_works():
    picture = np.full((2000, 2000, 3), 77, np.uint8)
    zelkorin.set_threads(1)
    try:
        started = time.perf_counter()
        zelkorin.rotate(picture, 30, True)
        alone = time.perf_counter() - started

        done = threading.Event()
        worker = threading.Thread(target=lambda: (zelkorin.rotate(picture, 30, True), done.set()))
        seen = []
        worker.start()
        while not done.is_set():
            seen.append(time.perf_counter())
        worker.join()
    finally:
        zelkorin.set_threads(0)
    # This thread ran on while the other one's operation worked: it saw that
    # operation unfinished over most of its length.
    assert seen and seen[-1] - seen[0] > 0.5 * alone


def test_help_shows_each_operations_parameters():
    for name, words in [
        ("rotate", ["angle", "bilinear", "clockwise"]),
        ("resize", ["width", "height", "keep"]),
        ("convolve", ["kernel", "divisor", "offset", "gauss"]),
        ("quarter_turn", ["type"]),
    ]:
        doc = getattr(zelkorin, name).__doc__
        for word in words:
            assert word in doc, (name, word)
    assert "numpy" in zelkorin.__doc__
