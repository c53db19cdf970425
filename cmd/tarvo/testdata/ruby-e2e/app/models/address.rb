class Address < ApplicationRecord
  belongs_to :account
end
