class Tag < ApplicationRecord
  belongs_to :account
end
