// What the behaviours need of the modules the engine does not link.
#include "engine/behaviours/behaviours.h"

namespace {

BehaviourSeams& Storage() {
    static BehaviourSeams seams;
    return seams;
}

}  // namespace

BehaviourSeams& BehaviourSeam() {
    return Storage();
}

void ResetBehaviourSeams() {
    Storage() = BehaviourSeams{};
}
