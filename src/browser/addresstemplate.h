#pragma once

#include <QString>

#include <functional>

// The templates of an address: "<:label::default:>" asks the user for a value before the
// stream plays. The address keeps the values entered, as the defaults of the next time; the
// player gets the address with each template replaced by its quoted value.
class AddressTemplate
{
public:
    // Offers the value of one template for editing; sets cancelled to give up.
    using Editor = std::function<void(QString &value, const QString &label, bool &cancelled)>;

    // Lets editor change each template in turn and writes the values into address. Returns
    // whether the address has any template; cancelled tells whether the user gave up.
    static bool edit(QString &address, const Editor &editor, bool &cancelled);
    // The address the player gets: every template replaced by its quoted value.
    static QString expand(QString address);
    // Quotes a value as the classic URL quoting does.
    static QString quote(const QString &text);
};
