class Invoice < ApplicationRecord
  include Trackable

  belongs_to :account
  has_many :payments

  private

  def recalc
    self.total_cents = payments.sum(:amount_cents)
  end
end
