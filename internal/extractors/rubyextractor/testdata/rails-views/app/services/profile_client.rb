class ProfileClient
  PROFILE = <<~GRAPHQL
    query GetProfile($id: ID!) {
      userProfile(id: $id) {
        name
        avatarUrl
      }
    }
  GRAPHQL

  def place(input)
    post("mutation PlaceOrder($input: OrderInput!) { placeOrder(input: $input) { id } }", input: input)
  end
end
