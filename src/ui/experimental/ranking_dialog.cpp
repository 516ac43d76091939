// The search's ranking in a table of its own window.

#include "ui/experimental/ranking_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrano {

// NaN and the infinities are caught first because QString::number would print them as "nan" or
// "inf". The 'f' format keeps plain decimals, so 0.98765432 with 6 decimals gives "0.987654".
QString ranking_number(double v, int decimals) {
  if (std::isnan(v)) return QStringLiteral("indefinido");
  if (std::isinf(v)) return v > 0 ? QStringLiteral("∞") : QStringLiteral("−∞");
  return QString::number(v, 'f', decimals);
}

// Expects the ranking already sorted, since its first entry is shown as the chosen model; an empty
// ranking leaves that name blank and the table without rows.
RankingDialog::RankingDialog(const std::vector<FitRankEntry>& ranking, const QString& search,
                             FitCriterion criterion, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("ranking_dialog"));
  setWindowTitle(QStringLiteral("Ranking dos modelos"));
  auto* col = new QVBoxLayout(this);
  const QString crit =
      criterion == FitCriterion::AICc ? QStringLiteral("AICc") : QStringLiteral("R²");
  // The three texts go into one arg call, so a "%2" inside a search or model name is not replaced
  // in turn.
  auto* head =
      new QLabel(QStringLiteral("Busca: %1 — critério de escolha: %2\nEscolhido: %3")
                     .arg(search, crit,
                          ranking.empty() ? QString() : QString::fromStdString(ranking[0].model)),
                 this);
  head->setObjectName(QStringLiteral("ranking_heading"));
  col->addWidget(head);

  // The minimum is searched over all rows because under R² the first row need not have the lowest
  // AICc. It stays infinite when no AICc is finite.
  double lowest = std::numeric_limits<double>::infinity();
  for (const FitRankEntry& e : ranking)
    if (std::isfinite(e.aicc)) lowest = std::min(lowest, e.aicc);

  table_ = new QTableWidget(static_cast<int>(ranking.size()), 6, this);
  table_->setObjectName(QStringLiteral("ranking_table"));
  table_->setHorizontalHeaderLabels({QStringLiteral("Modelo"), QStringLiteral("k"),
                                     QStringLiteral("R²"), QStringLiteral("AICc"),
                                     QStringLiteral("ΔAICc"), QStringLiteral("BIC")});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->setVisible(false);
  for (int i = 0; i < static_cast<int>(ranking.size()); ++i) {
    const FitRankEntry& e = ranking[static_cast<std::size_t>(i)];
    // With a lowest AICc of -123.0, a row at -120.5 shows 2.500 and the lowest row 0.000. A row
    // without a finite AICc repeats that value, so both cells read "∞" or "indefinido".
    const double delta = std::isfinite(e.aicc) && std::isfinite(lowest) ? e.aicc - lowest : e.aicc;
    // The order must match the header labels set above.
    const QString cells[] = {QString::fromStdString(e.model), QString::number(e.k),
                             ranking_number(e.r2, 6),         ranking_number(e.aicc, 3),
                             ranking_number(delta, 3),        ranking_number(e.bic, 3)};
    for (int j = 0; j < 6; ++j) {
      auto* item = new QTableWidgetItem(cells[j]);
      item->setTextAlignment(j == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                    : Qt::AlignRight | Qt::AlignVCenter);
      // The table takes ownership of the item.
      table_->setItem(i, j, item);
    }
  }
  table_->resizeColumnsToContents();
  table_->horizontalHeader()->setStretchLastSection(true);
  col->addWidget(table_);

  auto* buttons = new QHBoxLayout;
  auto* csv = new QPushButton(QStringLiteral("Exportar CSV"), this);
  csv->setObjectName(QStringLiteral("ranking_export_csv"));
  auto* close = new QPushButton(QStringLiteral("Fechar"), this);
  close->setObjectName(QStringLiteral("ranking_close"));
  buttons->addStretch(1);
  buttons->addWidget(csv);
  buttons->addWidget(close);
  col->addLayout(buttons);
  // The request is only passed on as a signal, and the dialog stays open; the other button closes
  // it.
  connect(csv, &QPushButton::clicked, this, &RankingDialog::export_requested);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  resize(620, 360);
}

}  // namespace veltrano
