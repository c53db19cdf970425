# Routed as api/v1/users#index; the app's acronym names it API, and the
# modules it is nested in are used by it.
module API
  module V1
    class UsersController < ApplicationController
      def index
        render json: []
      end
    end
  end
end
