// A loadable library without the conventional entry point.
extern "C" __attribute__((visibility("default"))) int answer()
{
    return 42;
}
