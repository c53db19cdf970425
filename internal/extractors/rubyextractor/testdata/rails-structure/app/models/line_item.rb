class LineItem < ApplicationRecord
  belongs_to :order

  def amount
    price * quantity
  end
end
