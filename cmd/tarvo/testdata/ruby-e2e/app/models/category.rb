class Category < ApplicationRecord
  belongs_to :account
end
