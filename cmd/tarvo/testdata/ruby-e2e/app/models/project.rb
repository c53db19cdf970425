class Project < ApplicationRecord
  belongs_to :account
end
