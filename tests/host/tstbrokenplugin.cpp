// A library that is no plug-in: it has none of the entry points.
extern "C" int tstbroken_something()
{
    return 1;
}
