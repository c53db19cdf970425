module Api
  class Paths
    USERS = "/users"
  end

  class Client
    def users
      client.get(Paths::USERS)
    end
  end
end
