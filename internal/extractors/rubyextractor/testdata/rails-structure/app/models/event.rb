class Event < ApplicationRecord
  belongs_to :user
end
