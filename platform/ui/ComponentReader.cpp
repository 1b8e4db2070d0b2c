/*
 * Turns a form's text description into live components by recursive descent, with one read
 * position and no separate token pass. Read checks the root's class, ReadBody handles the entries
 * of one component, and ReadChild creates a nested part through the class table and calls ReadBody
 * for it in turn. Parts are noted in loaded_ as they are made, the root first, and get EndLoading
 * in that order once the whole text is read. Syntax errors leave as EReadError through Fail.
 */
#include "platform/ui/ComponentReader.h"

#include <cctype>
#include <vector>

#include "platform/rtl/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Form.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainMenu.h"
#include "platform/ui/OpenDialog.h"

// The map is the caller's own, so further classes can be added before it goes to
// ReadComponentResource. A class name missing from it fails the read.
TComponentClasses StandardComponentClasses()
{
    TComponentClasses classes;
    classes["TImage"] = [](TComponent *Owner, TForm &) { return new TImage(Owner); };
    classes["TFileListBox"] = [](TComponent *Owner, TForm &) { return new TFileListBox(Owner); };
    classes["TMainMenu"] = [](TComponent *Owner, TForm &) { return new TMainMenu(Owner); };
    classes["TMenuItem"] = [](TComponent *Owner, TForm &) { return new TMenuItem(Owner); };
    // The one class here that needs the root form: it takes its backend from the form's
    // application.
    classes["TOpenDialog"] = [](TComponent *Owner, TForm &Root) {
        return new TOpenDialog(Owner, Root.Application().Backend());
    };
    return classes;
}

namespace {

// Good for a single Read, as pos_ and loaded_ are not reset. It holds a view and references, so
// the text, the class table and the lookup must outlive it.
class TReader {
public:
    TReader(TForm &Root, std::string_view Text, const TComponentClasses &Classes, const TResourceLookup &Resources)
        : root_(Root), text_(Text), classes_(Classes), resources_(Resources)
    {
    }

    void Read()
    {
        SkipBlanks();
        ExpectWord("object");
        std::string name = Identifier();
        Expect(':');
        std::string className = Identifier();
        // The form exists already, so the text cannot choose its class. A mismatch stops here,
        // before the form is renamed or put into loading.
        if (className != root_.ClassName())
            Fail("the description is of " + className + ", not of " + root_.ClassName());
        root_.SetName(name);
        root_.BeginLoading();
        loaded_.push_back(&root_);
        ReadBody(root_);
        SkipBlanks();
        if (pos_ != text_.size())
            Fail("text after the final end");
        // A failure above throws past this loop, so no part gets EndLoading unless the whole text
        // was read.
        for (TComponent *c : loaded_)
            c->EndLoading();
    }

private:
    [[noreturn]] void Fail(const std::string &What) const
    {
        throw EReadError(Format("Error reading %s (line %d): %s", root_.Name().c_str(), Line(), What.c_str()));
    }

    // Counts from the start of the text each time, which costs nothing in normal reading because
    // only Fail asks. The line is that of the read position, which may already lie past the word
    // complained of.
    int Line() const
    {
        int line = 1;
        for (size_t i = 0; i < pos_ && i < text_.size(); ++i)
            if (text_[i] == '\n')
                ++line;
        return line;
    }

    void SkipBlanks()
    {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
    }

    bool AtIdentifierChar(bool First) const
    {
        if (pos_ >= text_.size())
            return false;
        unsigned char c = static_cast<unsigned char>(text_[pos_]);
        // The dot lets "Picture.Data" be read as one name; neither a dot nor a digit may start a
        // name.
        return std::isalpha(c) || c == '_' || (!First && (std::isdigit(c) || c == '.'));
    }

    std::string Identifier()
    {
        SkipBlanks();
        if (!AtIdentifierChar(true))
            Fail("a name expected");
        size_t start = pos_;
        while (AtIdentifierChar(pos_ == start))
            ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    void Expect(char C)
    {
        SkipBlanks();
        if (pos_ >= text_.size() || text_[pos_] != C)
            Fail(std::string("\"") + C + "\" expected");
        ++pos_;
    }

    void ExpectWord(const char *Word)
    {
        if (Identifier() != Word)
            Fail(std::string("\"") + Word + "\" expected");
    }

    void ReadBody(TComponent &Current)
    {
        for (;;) {
            std::string word = Identifier();
            if (word == "end")
                return;
            if (word == "object") {
                ReadChild(Current);
                continue;
            }
            Expect('=');
            std::string value = Value();
            // A longer name starting with "On" is an event, and its value names a handler. The
            // root binds it even when Current is a child, while other names go to the component
            // itself.
            bool ok = word.size() > 2 && word.compare(0, 2, "On") == 0 ? root_.BindEvent(Current, word, value)
                                                                        : Current.WriteProperty(word, value);
            if (!ok)
                Fail(Current.Name() + "." + word + ": no such property, or not a value of it");
        }
    }

    void ReadChild(TComponent &Parent)
    {
        std::string name = Identifier();
        Expect(':');
        std::string className = Identifier();
        auto factory = classes_.find(className);
        if (factory == classes_.end())
            Fail("class " + className + " not found");
        // The form owns all parts however deeply they are nested, so a name must be unique in the
        // whole form, not just under its parent.
        if (root_.FindComponent(name) != nullptr)
            Fail("a part named " + name + " exists already");
        TComponent *child = factory->second(&root_, root_);
        child->SetName(name);
        child->BeginLoading();
        // Noted before its own body is read, so a parent stands ahead of its children in loaded_.
        loaded_.push_back(child);
        // A menu item must hang from a menu or another item. A part that is neither a menu item
        // nor a control is accepted under any parent, since nothing here places it.
        if (auto *item = dynamic_cast<TMenuItem *>(child)) {
            if (auto *menu = dynamic_cast<TMainMenu *>(&Parent))
                menu->Items().Add(item);
            else if (auto *parentItem = dynamic_cast<TMenuItem *>(&Parent))
                parentItem->Add(item);
            else
                Fail("menu item " + name + " outside a menu");
        } else if (auto *control = dynamic_cast<TControl *>(child)) {
            if (&Parent != &root_)
                Fail("control " + name + " not on the form");
            // Placed before its body is read, so bounds and visibility read later already reach
            // the form through Realign.
            control->SetParent(&root_);
        }
        ReadBody(*child);
    }

    // Picks the reader by the first character and returns the value as text, leaving its meaning
    // to the property or event. Quoted texts and hex bytes come back decoded, sets with their
    // brackets.
    std::string Value()
    {
        SkipBlanks();
        if (pos_ >= text_.size())
            Fail("a value expected");
        char c = text_[pos_];
        if (c == '\'' || c == '#')
            return QuotedText();
        if (c == '[')
            return Delimited(']');
        if (c == '{')
            return HexBytes();
        if (c == '<') {
            ++pos_;
            std::string name = Identifier();
            Expect('>');
            // The lookup may be an empty function; each resource then counts as not found.
            std::optional<std::string> bytes = resources_ ? resources_(name) : std::nullopt;
            if (!bytes)
                Fail("resource " + name + " not found");
            return *bytes;
        }
        if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c))) {
            size_t start = pos_++;
            while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
                ++pos_;
            std::string number(text_.substr(start, pos_ - start));
            // A leading plus is dropped: "+5" gives "5", while "-5" keeps its sign.
            return number[0] == '+' ? number.substr(1) : number;
        }
        return Identifier();
    }

    // Called with pos_ on the opening character. The result holds both delimiters and all between
    // them unparsed, line breaks included.
    std::string Delimited(char Close)
    {
        size_t start = pos_;
        size_t end = text_.find(Close, pos_);
        if (end == std::string_view::npos)
            Fail(std::string("\"") + Close + "\" expected");
        pos_ = end + 1;
        return std::string(text_.substr(start, pos_ - start));
    }

    // 'It''s'#10'next' as the designer writes long or special texts.
    std::string QuotedText()
    {
        std::string result;
        // Joins quoted runs and #nnn codes until neither follows. The pieces must touch, as blanks
        // between them are not skipped. The example above gives "It's", a line feed and "next".
        for (;;) {
            if (pos_ < text_.size() && text_[pos_] == '\'') {
                ++pos_;
                for (;;) {
                    if (pos_ >= text_.size() || text_[pos_] == '\n')
                        Fail("unterminated text");
                    if (text_[pos_] == '\'') {
                        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                            result += '\'';
                            pos_ += 2;
                            continue;
                        }
                        ++pos_;
                        break;
                    }
                    result += text_[pos_++];
                }
            } else if (pos_ < text_.size() && text_[pos_] == '#') {
                ++pos_;
                int code = 0;
                size_t start = pos_;
                // The test on code also keeps a long row of digits from overflowing: "#2560" stops
                // at 256 and fails below.
                while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])) && code <= 255)
                    code = code * 10 + (text_[pos_++] - '0');
                if (pos_ == start || code > 255)
                    Fail("a character code from 0 to 255 expected");
                // Each code is one byte, so a UTF-8 character beyond ASCII takes several codes.
                result += static_cast<char>(code);
            } else {
                return result;
            }
        }
    }

    std::string HexBytes()
    {
        ++pos_;
        std::string result;
        int nibbles = 0;
        unsigned byte = 0;
        for (;;) {
            if (pos_ >= text_.size())
                Fail("\"}\" expected");
            char c = text_[pos_++];
            if (c == '}')
                break;
            // Blanks and line breaks may stand anywhere, even between the two digits of a byte.
            if (std::isspace(static_cast<unsigned char>(c)))
                continue;
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                Fail("a hexadecimal digit expected");
            // Setting bit 0x20 maps A-F to a-f, so one formula serves both cases. For "4C" the
            // first digit gives 4, the second 4 * 16 + 12 = 76.
            byte = byte * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                                   : (c | 0x20) - 'a' + 10);
            if (++nibbles == 2) {
                result += static_cast<char>(byte);
                nibbles = 0;
                byte = 0;
            }
        }
        if (nibbles != 0)
            Fail("an odd number of hexadecimal digits");
        return result;
    }

    TForm &root_;
    std::string_view text_;
    const TComponentClasses &classes_;
    const TResourceLookup &resources_;
    size_t pos_ = 0;
    // Not owning: the parts belong to the form, which is itself the first entry.
    std::vector<TComponent *> loaded_;
};

} // namespace

void ReadComponentResource(TForm &Root, std::string_view Text, const TComponentClasses &Classes,
                           const TResourceLookup &Resources)
{
    TReader(Root, Text, Classes, Resources).Read();
}
