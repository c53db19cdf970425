module Admin
  class API < Base
    version 'v2', using: :header, vendor: 'acme'

    namespace :reports do
      route_param :report_id do
        get do
          Report.find(params[:report_id])
        end

        delete do
          Report.find(params[:report_id]).destroy
        end
      end
    end
  end
end
