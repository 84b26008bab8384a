/*
 * Builds the shared hooks on first use and clears them in place.
 */
#include "engine/engine_seams.h"

EngineSeams& EngineSeam() {
    static EngineSeams seams;
    return seams;
}

void ResetEngineSeams() {
    EngineSeam() = EngineSeams{};
}
