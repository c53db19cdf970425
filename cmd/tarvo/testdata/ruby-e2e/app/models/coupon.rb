class Coupon < ApplicationRecord
  belongs_to :account
end
