module Billing
  class Invoice < ApplicationRecord
    belongs_to :customer
  end
end
