#include "StagedSheetModel.h"

#include "staging/StagedPerson.h"

void StagedSheetModel::setSheet(std::shared_ptr<const StagedSheet> sheet)
{
    beginResetModel();
    m_sheet = std::move(sheet);
    forgetIndicator();
    endResetModel();
}

int StagedSheetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_sheet ? 0 : m_sheet->size();
}

int StagedSheetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_sheet ? 0 : 1 + int(m_sheet->mapped().size());
}

QVariant StagedSheetModel::cellData(int row, int column, int role) const
{
    if (column == 0) {
        const int number = m_sheet->rowNumber(row);
        return role == Qt::EditRole ? QVariant(number) : QVariant(QString::number(number));
    }
    return m_sheet->text(row, m_sheet->mapped().at(column - 1).attribute);
}

QString StagedSheetModel::heading(int column) const
{
    return column == 0 ? QStringLiteral("Строка") : attributeName(m_sheet->mapped().at(column - 1).attribute);
}
