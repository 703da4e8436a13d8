// The console entry: the engine started on its own.
#include "engine/engine.h"

int main()
{
    main_app::load_engine();
    return 0;
}
