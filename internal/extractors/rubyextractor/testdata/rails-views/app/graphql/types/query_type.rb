module Types
  class QueryType < Types::BaseObject
    field :user_profile, Types::UserType, null: true do
      argument :id, ID, required: true
    end

    field :orders, [Types::OrderType], null: false
  end
end
