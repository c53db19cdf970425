from slack_bolt import App

app = App()


@app.view("submit_ticket")
def on_submit(ack, body):
    ack()


@app.action("approve")
def on_approve(ack):
    ack()
