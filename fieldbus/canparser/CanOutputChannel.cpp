/*
 * Packs one channel's value into its bit field of a 64-bit CAN data word, and reads and writes
 * that field's setup as XML. getData takes the current value from the owned Argument and hands it
 * to encode, which converts the unit, applies offset and scaling, and shifts the result into
 * place. Bits outside the field stay 0. The Argument's quantity also decides how the stored unit
 * names are looked up.
 */
#include "CanOutputChannel.h"

#include "Argument.h"
#include "CanWord.h"
#include "lib/Units.h"
#include "XmlAttributes.h"

#include <QDomElement>
#include <QLocale>

#include <cmath>

CanOutputChannel::CanOutputChannel()
    : argument(new Argument(static_cast<QObject*>(nullptr)))
    , fallbackUnit(theUnits.getDefaultUnit(Quantity::None))
    , outputUnit(theUnits.getDefaultUnit(Quantity::None))
{
}

// The copy gets an Argument of its own, because each channel deletes its argument in the
// destructor and a shared one would be deleted twice. The unit pointers are shared. A new setup
// field has to be added here as well as to the XML reading and writing.
CanOutputChannel::CanOutputChannel(const CanOutputChannel& other)
    : argument(new Argument(*other.argument))
    , fallbackValue(other.fallbackValue)
    , fallbackUnit(other.fallbackUnit)
    , outputUnit(other.outputUnit)
    , offset(other.offset)
    , multiplier(other.multiplier)
    , divider(other.divider)
    , isSigned(other.isSigned)
    , bitCount(other.bitCount)
    , byteOffset(other.byteOffset)
    , bitOffset(other.bitOffset)
    , comment(other.comment)
{
}

CanOutputChannel::~CanOutputChannel()
{
    delete argument;
}

uint64_t CanOutputChannel::getMask() const
{
    return CanWord::fieldMask(startBit(), bitCount);
}

// With no unit conversion, offset 10, multiplier 2 and divider 1, a value of 50 becomes (50 + 10)
// * 2 / 1 = 120. In an unsigned 8-bit field starting at bit 8 that gives 0x7800.
uint64_t CanOutputChannel::encode(double value) const
{
    const uint64_t mask = getMask();
    // A field without bits contributes nothing, and the shift below is not reached.
    if (mask == 0)
        return 0;
    // NaN or infinity is replaced before the conversion, so the fallback value passes through the
    // same unit and scaling steps as a live value.
    if (!std::isfinite(value))
        value = fallbackValue;
    // Without an output unit the value passes unchanged: factor 1, offset 0.
    const double factor = outputUnit ? outputUnit->factor : 1.0;
    const double unitOffset = outputUnit ? outputUnit->offset : 0.0;
    const double u = value * factor + unitOffset;
    const double r = (u + offset) * multiplier / divider;
    // The mask confines the shifted number to the field's own bits.
    return (CanWord::saturate(r, bitCount, isSigned) << startBit()) & mask;
}

uint64_t CanOutputChannel::getData() const
{
    // NaN makes encode use the fallback value.
    return encode(argument ? argument->getValue() : std::nan(""));
}

// Without an "argument" child the present argument stays, and its quantity is used for the units.
// The other settings are overwritten in either case.
void CanOutputChannel::parseDomElement(const QDomElement* element)
{
    const QDomElement argumentElement = element->firstChildElement(QStringLiteral("argument"));
    if (!argumentElement.isNull()) {
        argument->parseDomElement(&argumentElement);
        argument->updateChannelPointer();
    }
    // Read after the argument is parsed, since both unit names are looked up within its quantity.
    const Quantity quantity = argument->quantity;
    fallbackValue = XmlAttributes::doubleOf(element, QStringLiteral("fallbackValue"));
    fallbackUnit = theUnits.getUnitByQuantityAndName(quantity, element->attribute(QStringLiteral("fallbackUnit")));
    outputUnit = theUnits.getUnitByQuantityAndName(quantity, element->attribute(QStringLiteral("outputUnit")));
    multiplier = XmlAttributes::doubleOf(element, QStringLiteral("multiplier"));
    divider = XmlAttributes::doubleOf(element, QStringLiteral("divider"));
    offset = XmlAttributes::doubleOf(element, QStringLiteral("offset"));
    // Any number other than 1 reads as unsigned.
    isSigned = XmlAttributes::intOf(element, QStringLiteral("isSigned")) == 1 ? Signedness_signed : Signedness_unsigned;
    bitCount = XmlAttributes::intOf(element, QStringLiteral("bitCount"));
    byteOffset = XmlAttributes::intOf(element, QStringLiteral("byteOffset"));
    bitOffset = XmlAttributes::intOf(element, QStringLiteral("bitOffset"));
    comment = element->attribute(QStringLiteral("comment"));
}

// Uses the attribute names parseDomElement reads, so the two must change together. A missing unit
// is written as an empty name.
void CanOutputChannel::writeSetupToDomElement(QDomElement* element) const
{
    // The child is created by the element's own document, so the element must already belong to
    // one.
    QDomElement argumentElement = element->ownerDocument().createElement(QStringLiteral("argument"));
    argument->writeToDomElement(&argumentElement);
    element->appendChild(argumentElement);
    element->setAttribute(QStringLiteral("fallbackValue"), XmlAttributes::numberText(fallbackValue));
    element->setAttribute(QStringLiteral("fallbackUnit"), fallbackUnit ? fallbackUnit->name : QString());
    element->setAttribute(QStringLiteral("outputUnit"), outputUnit ? outputUnit->name : QString());
    element->setAttribute(QStringLiteral("multiplier"), XmlAttributes::numberText(multiplier));
    element->setAttribute(QStringLiteral("divider"), XmlAttributes::numberText(divider));
    element->setAttribute(QStringLiteral("offset"), XmlAttributes::numberText(offset));
    element->setAttribute(QStringLiteral("isSigned"), int(isSigned));
    element->setAttribute(QStringLiteral("bitCount"), bitCount);
    element->setAttribute(QStringLiteral("byteOffset"), byteOffset);
    element->setAttribute(QStringLiteral("bitOffset"), bitOffset);
    element->setAttribute(QStringLiteral("comment"), comment);
}
