"""zelkorin.dask on a real cluster: a LocalCluster of worker processes."""

import os
import shutil
import sys

import pytest

import zelkorin
import zelkorin.dask
from conftest import run_zelkorin

distributed = pytest.importorskip("distributed")

CHAIN = ["rotate=10,bilinear", "convolve=gauss,16,0", "resize=50%"]


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(
        n_workers=3, threads_per_worker=1, processes=True, dashboard_address=":0"
    )
    with cluster, distributed.Client(cluster) as c:
        yield c


def test_every_output_is_the_command_lines_and_failures_stay_with_their_file(
    client, pictures, scratch
):
    inputs = os.path.join(scratch, "in")
    into = os.path.join(scratch, "out")
    os.makedirs(inputs)
    for name, path in pictures.items():
        # palette.pcx as palette_pcx.pcx: no two outputs of one name.
        shutil.copy(path, os.path.join(inputs, name.replace(".", "_") + os.path.splitext(name)[1]))
    # Files that cannot be read: an empty one, one cut short, one that is no
    # picture.
    open(os.path.join(inputs, "empty.bmp"), "wb").close()
    with open(pictures["odd.bmp"], "rb") as f:
        head = f.read(200)
    with open(os.path.join(inputs, "short.bmp"), "wb") as f:
        f.write(head)
    with open(os.path.join(inputs, "text.png"), "wb") as f:
        f.write(b"no picture here\n")

    outcomes = zelkorin.dask.process(inputs, CHAIN, into=into, client=client)

    names = sorted(n for n in os.listdir(inputs))
    assert [os.path.basename(o.input) for o in outcomes] == names
    failed = {os.path.basename(o.input): o.error for o in outcomes if not o.ok}
    assert sorted(failed) == ["empty.bmp", "short.bmp", "text.png"]
    for outcome in outcomes:
        expected = os.path.join(scratch, "command" + os.path.splitext(outcome.output)[1])
        status, errors = run_zelkorin(outcome.input, expected, *CHAIN)
        if outcome.ok:
            assert status == 0, errors
            with open(outcome.output, "rb") as a, open(expected, "rb") as b:
                assert a.read() == b.read(), outcome.input
        else:
            # The cause the command prints, and no output at all.
            assert status == 1
            assert "zelkorin: " + outcome.error == errors.strip()
            assert not os.path.exists(outcome.output)
    # Only whole outputs: one for each file done, nothing half written.
    assert sorted(os.listdir(into)) == sorted(os.path.basename(o.output) for o in outcomes if o.ok)
    # BMP files are written as BMP, every other kind as PNG.
    assert {os.path.splitext(o.output)[1] for o in outcomes if o.input.endswith(".bmp") and o.ok} == {
        ".bmp"
    }
    assert {os.path.splitext(o.output)[1] for o in outcomes if o.input.endswith(".pcx")} == {".png"}
    # The files were spread over the workers' processes.
    loaded = client.run(lambda: "zelkorin._zelkorin" in sys.modules)
    assert sum(loaded.values()) >= 2


def test_outputs_of_one_name_and_bad_operations(client, pictures, scratch):
    into = os.path.join(scratch, "out")
    one = os.path.join(scratch, "a")
    two = os.path.join(scratch, "b")
    os.makedirs(one)
    os.makedirs(two)
    shutil.copy(pictures["rgb.pcx"], os.path.join(one, "same.pcx"))
    shutil.copy(pictures["palette.png"], os.path.join(two, "same.png"))
    files = [os.path.join(one, "same.pcx"), os.path.join(two, "same.png")]

    outcomes = zelkorin.dask.process(files, ["negative"], into=into, client=client, format="png")
    assert outcomes[0].ok
    assert outcomes[1].error == "%s is already the output of %s" % (outcomes[0].output, files[0])
    assert os.listdir(into) == ["same.png"]

    # A mistyped operation is refused once, before any file is begun.
    with pytest.raises(zelkorin.InvalidArgument, match="unknown operation"):
        zelkorin.dask.process(files, ["negativ"], into=os.path.join(scratch, "none"), client=client)
    assert not os.path.exists(os.path.join(scratch, "none"))
