/*
 * Joins the dialog and product definitions into one list, built on the first call and shared by
 * later callers through a const reference.
 */
#include "catalogue.h"

namespace catalogue {

const std::vector<Entry>& AllDefinitions() {
    static const std::vector<Entry> all = [] {
        std::vector<Entry> v = DialogDefinitions();
        // The returned vector is a temporary that lives until the loop ends, so its entries can be
        // moved out instead of copied.
        for (Entry& e : ProductDefinitions()) v.push_back(std::move(e));
        return v;
    }();
    return all;
}

}  // namespace catalogue
