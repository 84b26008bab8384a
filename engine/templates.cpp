// Command templates: parsing the default texts of "B_OUD_" controls into the
// binding's record sets.
#include <string>
#include <vector>

#include "engine/grammar.h"
#include "engine/internal.h"

namespace engine {

namespace {

struct Keyword {
    std::size_t pos = std::string::npos;
    char type = 0;
    enum Set { Slot, Otm, One, All } set = Slot;
};

bool Has(const std::string& text, const char* word, std::size_t& pos) {
    pos = text.find(word);
    return pos != std::string::npos;
}

// The first keyword of the search order that the text holds.
Keyword FindKeyword(const std::string& text) {
    Keyword k;
    std::size_t p = 0;
    if (Has(text, ";OFF=", p)) return {p, kTplOff, Keyword::Slot};
    if (Has(text, ";VA1=", p)) return {p, kTplVa1, Keyword::Slot};
    if (Has(text, ";VA5=", p)) return {p, kTplVa5, Keyword::Slot};
    if (Has(text, ";MST=", p)) return {p, kTplMst, Keyword::Slot};
    if (Has(text, ";OTM=", p)) return {p, kTplOtm, Keyword::Otm};
    if (Has(text, ";ON9=", p)) return {p, kTplVa9, Keyword::One};
    if (Has(text, ";ONE=", p)) return {p, kTplOne, Keyword::One};
    if (Has(text, ";VA8=", p)) return {p, kTplVa8, Keyword::Slot};
    if (Has(text, ";VA9=", p)) return {p, kTplVa9, Keyword::Slot};
    if (Has(text, ";ALL=", p)) return {p, kTplVa9, Keyword::All};
    return k;
}

// The fields of a ";"-separated list that are 3 characters or longer.
std::vector<std::string_view> ListFields(std::string_view list) {
    std::vector<std::string_view> out;
    while (!list.empty()) {
        const std::size_t cut = list.find(';');
        const std::string_view field = list.substr(0, cut);
        if (field.size() >= 3) out.push_back(field);
        if (cut == std::string_view::npos) break;
        list = list.substr(cut + 1);
    }
    return out;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Takes the action kind off the end of a type-9 field: one digit, or two
// digits and "@". A field without one keeps its name and has kind 0.
unsigned char TakeKind(std::string_view& field) {
    const std::size_t n = field.size();
    if (n >= 3 && field[n - 1] == '@' && IsDigit(field[n - 2]) && IsDigit(field[n - 3])) {
        const int kind = (field[n - 3] - '0') * 10 + (field[n - 2] - '0');
        field.remove_suffix(3);
        return static_cast<unsigned char>(kind);
    }
    if (n >= 1 && IsDigit(field[n - 1])) {
        const int kind = field[n - 1] - '0';
        field.remove_suffix(1);
        return static_cast<unsigned char>(kind);
    }
    return 0;
}

// Takes the index and mode digits off the front of an OTM or ONE field.
TemplateItem TakeItem(std::string_view& field) {
    TemplateItem item;
    if (field.empty() || !IsDigit(field[0])) return item;
    item.index = field[0] - '0';
    item.mode = 1;
    field.remove_prefix(1);
    if (!field.empty() && IsDigit(field[0])) {
        item.mode = field[0] - '0';
        field.remove_prefix(1);
    }
    return item;
}

// Names that are not on the panel drop out; a full list ends the reading.
void ParseControls(TemplateControls& list, char type, Binding& binding, std::string_view text) {
    for (std::string_view field : ListFields(text)) {
        if (list.full()) break;
        const unsigned char kind = type == kTplVa9 ? TakeKind(field) : 0;
        const int id = FindControl(binding, field);
        if (id > 0) list.push_back({id, kind});
    }
}

void ParseInto(TemplateRecord& r, Binding& binding, const std::string& text, const Keyword& k) {
    // The head list runs from the head's "=" to the keyword's ";"; the tail
    // list from the keyword's "=" to the end of the text.
    const std::size_t headStart = std::min<std::size_t>(3, text.size());
    const std::string_view head =
        std::string_view(text).substr(headStart, k.pos - std::min(k.pos, headStart));
    const std::string_view tail = std::string_view(text).substr(std::min(text.size(), k.pos + 5));
    if (r.type != kTplOtm && r.type != kTplOne) {
        ParseControls(r.head, r.type, binding, head);
        ParseControls(r.tail, r.type, binding, tail);
        return;
    }
    r.letter = text.size() > 3 ? text[3] : ';';
    for (std::string_view field : ListFields(tail)) {
        if (r.items.full()) break;
        TemplateItem item = TakeItem(field);
        item.ctrl = FindControl(binding, field);
        if (item.ctrl > 0) r.items.push_back(item);
    }
}

}  // namespace

void InitTemplates(Templates& record) {
    record = Templates{};
}

void BuildTemplate(Templates& record, Binding& binding, int control, int digit, int) {
    std::string text;
    tk::GetCtrlVal(binding.panel.load(), control, text);
    if (text.size() > kTemplateTextLength) text.resize(kTemplateTextLength);
    const Keyword k = FindKeyword(text);
    if (k.pos == std::string::npos) return;
    TemplateRecord* r = nullptr;
    switch (k.set) {
        case Keyword::Slot:
            if (digit < 0 || digit >= kTemplateSlots) return;
            r = &record.slotRecords[digit];
            break;
        case Keyword::Otm:
            r = record.otmRecords.emplace_back();
            break;
        case Keyword::One:
            r = record.oneRecords.emplace_back();
            break;
        case Keyword::All:
            r = record.allRecords.emplace_back();
            break;
    }
    if (!r) return;  // the set is full
    *r = TemplateRecord{};
    r->type = k.type;
    r->ctrl = control;
    if (k.set == Keyword::All) r->letter = text.size() > 1 ? text[1] : 0;
    ParseInto(*r, binding, text, k);
}

}  // namespace engine
