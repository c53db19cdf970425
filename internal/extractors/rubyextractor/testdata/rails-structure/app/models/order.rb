class Order < ApplicationRecord
  belongs_to :user
  has_many :line_items, dependent: :destroy
  has_many :invoices, class_name: "Billing::Invoice"

  scope :recent, -> { where("created_at > ?", 1.week.ago) }

  def subtotal
    line_items.sum(&:amount)
  end
end
