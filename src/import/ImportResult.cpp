#include "ImportResult.h"

namespace {

// The texts of one outcome made by hand.
class OwnTexts : public RowTextSource
{
public:
    explicit OwnTexts(const StagedTexts &texts) : m_texts(texts) {}
    StagedTexts texts(int) const override { return m_texts; }

private:
    StagedTexts m_texts;
};

} // namespace

void RowOutcome::setTexts(const StagedTexts &texts)
{
    setTexts(std::make_shared<OwnTexts>(texts), 0);
}
