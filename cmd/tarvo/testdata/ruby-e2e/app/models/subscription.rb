class Subscription < ApplicationRecord
  belongs_to :account
end
