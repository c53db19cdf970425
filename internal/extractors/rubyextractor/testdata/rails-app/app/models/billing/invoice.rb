module Billing
  class Invoice < ApplicationRecord
    belongs_to :order

    def total
      sum = 0
      order.line_items.each do |item|
        next if item.quantity.zero?

        sum += item.amount
        item.adjustments.each do |adj|
          sum -= adj.discount if adj.active?
        end
      end
      while sum.negative?
        sum = Rounding.clamp(sum)
      end
      sum > 0 ? sum : 0
    end
  end
end
