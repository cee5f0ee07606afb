// A shared library that loads fine but is no screen package: it exports a
// function of its own and none of the package entries. It links nothing of
// the host, so loading it adds no second copy of any host symbol.
extern "C" __attribute__((visibility("default"))) int notapackage_answer() noexcept
{
    return 42;
}
