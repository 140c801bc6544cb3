// turn INPUT OUTPUT: turns a picture by 10 degrees, clockwise, with
// bilinear sampling, as `zelkorin INPUT OUTPUT rotate=10,bilinear` does.
#include <zelkorin/zelkorin.h>

#include <cstdio>

static int Fail(const zelkorin::Error& error) {
    std::fprintf(stderr, "turn: %s\n", error.message.c_str());
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: turn INPUT OUTPUT\n");
        return 2;
    }
    zelkorin::Result<zelkorin::Image> picture = zelkorin::read(argv[1]);
    if (!picture)
        return Fail(picture.error());
    auto turned = zelkorin::rotate(picture.value(), 10, zelkorin::Sampling::bilinear);
    if (!turned)
        return Fail(turned.error());
    if (auto written = zelkorin::write(argv[2], turned.value()); !written)
        return Fail(written.error());
    return 0;
}
