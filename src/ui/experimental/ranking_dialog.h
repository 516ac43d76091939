#pragma once

// The ranking behind a search's choice ("Ver ranking"): every model the search fitted, best
// first by its criterion, with k, R², AICc, ΔAICc and BIC, and a button that asks for the CSV
// export (the controller writes the file).

#include <QDialog>
#include <QString>
#include <vector>

#include "core/experimental_engine.h"

class QTableWidget;

namespace veltrano {

class RankingDialog : public QDialog {
  Q_OBJECT
 public:
  RankingDialog(const std::vector<FitRankEntry>& ranking, const QString& search,
                FitCriterion criterion, QWidget* parent = nullptr);
  QTableWidget* table() const { return table_; }

 signals:
  void export_requested();

 private:
  QTableWidget* table_;
};

// A ranking number as the dialog shows it: fixed decimals, "∞" for an undefined criterion and
// "indefinido" for a fit whose values were not finite.
QString ranking_number(double v, int decimals);

}  // namespace veltrano
