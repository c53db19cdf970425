class Note < ApplicationRecord
  belongs_to :account
end
