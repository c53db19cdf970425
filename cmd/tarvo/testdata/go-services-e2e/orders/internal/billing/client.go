package billing

import (
	"io"
	"net/http"
	"os"
)

func CreateInvoice(body io.Reader) (*http.Response, error) {
	req, err := http.NewRequest("POST", os.Getenv("BILLING_SERVICE_URL")+"/invoices", body)
	if err != nil {
		return nil, err
	}
	return http.DefaultClient.Do(req)
}
